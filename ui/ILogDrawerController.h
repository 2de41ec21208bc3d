#pragma once
// The log drawer: the running log of this run in a text view at the bottom
// of the main window, with a button that clears it. Lines are appended as
// plain text, never limited in number and never saved (the session log
// file is the registry's); a burst of lines scrolls to the end once, on the
// next turn of the event loop.
#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

class ILogDrawerController : public QObject {
    Q_OBJECT
public:
    explicit ILogDrawerController(QObject* parent = nullptr);
    ~ILogDrawerController() override;

    // The drawer's contents (owned by the window once placed).
    QWidget* view() const { return m_pView.data(); }
    void setupLog() {}

    // Appends text at the end and schedules one scroll to the end; names
    // in tar's escapes are shown decoded (decodeNameEscapes).
    void appendLog(const QString& text);
    // Runs of octal escapes of bytes outside ASCII that spell UTF-8
    // ("R\303\251sum\303\251") as their characters ("Résumé"); every
    // other escape as it is.
    static QString decodeNameEscapes(const QString& text);
    // The whole text shown.
    QString text() const;
    QPlainTextEdit* logView() const { return m_pLogView; }
    QPushButton* clearLogViewButton() const { return m_pClearButton; }

public slots:
    // Deletes the whole text (the session log file is not touched).
    void clearView();
    // Shows the end of the text.
    void scrollToVisible();

protected:
    // Opened or resized, the drawer keeps showing the end of the text.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_pView;
    QPlainTextEdit* m_pLogView;
    QPushButton* m_pClearButton;
    bool m_bScrollPending = false;
};

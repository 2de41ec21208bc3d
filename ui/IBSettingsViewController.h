#pragma once
// The settings panel of the main window: every option of the selected
// backups (location, method, compression, size limit, filters, schedule).
// The window places view() below the contents browser.
#include <QObject>
#include <QPointer>

class MainWndController;
class QWidget;

class IBSettingsViewController : public QObject {
    Q_OBJECT
public:
    explicit IBSettingsViewController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBSettingsViewController() override;

    QWidget* view() const { return m_pView.data(); }
    // Once at start-up, after the contents browser is set up.
    void setupView();
    // Shows the selected backup's values again.
    void updateControls();
    // Takes pending edits into the backups before a command acts on them.
    void updateData();

private:
    MainWndController* m_pMainController;
    QPointer<QWidget> m_pView;
};

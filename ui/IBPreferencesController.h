#pragma once
// The preferences dialog: the application-wide settings that have controls
// (scheduled builds, the login agent, the session log and its detail level,
// the format of new info files), the logs folder (shown, opened in the file
// manager, emptied) and the help page of the dialog. The dialog edits the
// registry's preference fields and saves them when it is confirmed; Cancel
// keeps nothing. Widgets are named after the dialog's outlets.
#include <QObject>
#include <QPointer>
#include <memory>

class MainWndController;
class QButtonGroup;
class QDialog;
class QWidget;

namespace Ui {
class IBPreferencesDialog;
}

class IBPreferencesController : public QObject {
    Q_OBJECT
public:
    explicit IBPreferencesController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBPreferencesController() override;

    // Runs the dialog application-modal over parent: 1 when confirmed
    // (the preferences are saved), 0 when cancelled.
    int runDialog(QWidget* parent);
    // Loads the controls from the registry's fields.
    void setupDialog();
    // The dialog (made at the first use and reused).
    QDialog* dialog();
    // The page the help button opens: the bundle's help folder
    // ("CFBundleHelpBookFolder" among its resources) and "preferences.html";
    // empty when the application has no bundle or the bundle no such key.
    static QString helpPagePath(const QString& bundlePath);

public slots:
    void okPressed();
    void cancelPressed();
    void changeEnableSchedule();
    // Deletes every entry of the logs folder, without asking; the log of
    // this run goes on being written (into a file no longer in the folder).
    void clearLogsFolder();
    // Opens the logs folder with the desktop's file manager.
    void revealInFinder();
    // Opens the help page with the desktop's browser.
    void helpPressed();

private:
    void makeDialog();

    MainWndController* m_pMainController;
    std::unique_ptr<Ui::IBPreferencesDialog> m_pUi;
    QPointer<QDialog> dlgWindow;
    QButtonGroup* logsDetailLevel = nullptr;
    QButtonGroup* saveBackupInfo = nullptr;
};

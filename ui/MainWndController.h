#pragma once
// The main window: the backups list on the left, the contents browser
// above the settings panel on the right, the toolbar, the menus, a status
// line with a busy and progress indicator, and the log drawer at the
// bottom. The controller runs the application's start-up (in two parts, the
// second a second after the window is up), answers the status operations
// of the engine and the registry, keeps the toolbar and menu items enabled
// by the rules of the queue and the selection, and runs the close sequence
// (save everything, log "Exit", save the preferences, close the log,
// install and start the login agent) exactly once, however the
// application ends.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "core/CBackup.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupVerifyRun.h"
#include "registry/CTarProgress.h"

class CMountWatcher;
class IBackupsWatcher;
class CScheduleTimers;
class IBContentViewController;
class IBPreferencesController;
class IBSettingsViewController;
class IBViewController;
class IBurnJobController;
class ILogDrawerController;
class IToolbarController;
class ITrayController;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;

namespace Ui {
class MainWnd;
}

class MainWndController : public QMainWindow, public IMainWndStatus {
    Q_OBJECT
public:
    // Tags of the menu items that the controllers validate (QAction::data).
    enum MenuTag {
        tagHideShowToolbar = 1302,
        tagBuild = 1401,
        tagStop = 1402,
        tagRestoreToOriginal = 1403,
        tagRestoreToFolder = 1404,
        // 1405-1408: the contents browser's commands (Contents menu).
    };

    // arguments: the process's command line ("-hide" hides the window).
    explicit MainWndController(const QStringList& arguments = QStringList(), QWidget* parent = nullptr);
    ~MainWndController() override;

    // Start-up, first part: window frame, log drawer, toolbar, registration
    // with the registry, "Session started", preferences, the tar tool test.
    // False when the user chose "Exit" in the tar tool alert: the
    // application is to end at once. Starts the 1-second start timer.
    bool awakeFromNib();
    // Start-up, second part (the start timer): "-hide", the recent backups,
    // the views, mount notifications, the schedule and "Ready" timers.
    void pochatokEvent();
    bool isStartTimerActive() const { return m_startTimer.isActive(); }
    // True once the second part has run.
    bool isPopulated() const { return m_bPopulated; }
    // Whether an argument is "-hide" (any letter case).
    static bool hasHideArgument(const QStringList& arguments);
    // The backup named by "--show NAME", or "" (the one the window selects
    // once the backups are loaded).
    static QString backupToShow(const QStringList& arguments);

    // A later start of the application handed its arguments (without the
    // program) over: logged; the window is shown and raised unless they
    // hold "-hide"; "--show NAME" selects that backup.
    void startedAgain(const QStringList& arguments);

    // The close sequence; runs once, later calls do nothing.
    void windowWillClose();
    bool hasClosed() const { return m_bClosed; }

    // IMainWndStatus.
    void appendLog(const QString& text, bool withTime) override;
    void showInfoStatus(const QString& text, bool appendToLog) override;
    // A build that ends while the window is hidden is told to the desktop.
    void showOutcome(const QString& text, CTaskOutcome outcome) override;
    void startProgressIndicator() override;
    void stopProgressIndicator() override;
    void startReady() override;
    void stopReady() override;
    IBackup* getViewIBackup() override;
    void reloadContentViewData(IBackup* backup) override;
    void updateSettingsControls() override;
    void updateSettingsData() override;

    void startSchedule();
    void stopSchedule();
    bool hasSelectedArchive() const;
    void syncBackupsSelectionWithData();
    // A volume was mounted or unmounted.
    void observerMountDevices();
    // Another program changed the backups folder or an info file: the
    // backups it saved that have nothing unsaved here are loaded again in
    // place, new ones are added.
    void backupsChangedOnDisk();
    // Asked when a save finds the info file saved by another program since
    // it was loaded here: "Keep my changes" or "Load the saved backup".
    static CBackup::SaveConflictAnswer askSaveConflict(CBackup& backup, const QString& changedBy);
    IBackupsWatcher* backupsWatcher() const { return m_pBackupsWatcher; }

    // Enable rules of a toolbar item (by identifier) and of a menu item.
    bool validateToolbarItem(const QString& identifier) const;
    bool validateMenuItem(QAction* action) const;
    // Applies the enable rules and titles to every toolbar and menu item
    // now ("update all windows").
    void updateAllWindows();

    // The menu item of a tag, or null.
    QAction* menuItemWithTag(int tag) const;
    // Menus that other controllers fill.
    QMenu* contentsMenu() const { return m_pContentsMenu; }
    QMenu* backupMenu() const { return m_pBackupMenu; }

    // The status line's text, and whether the busy indicator runs.
    QString statusText() const;
    bool isProgressRunning() const { return m_bProgressRunning; }
    IToolbarController* toolbarController() const { return m_pToolbarController; }
    QDockWidget* logDrawer() const { return m_pLogDrawer; }
    CScheduleTimers* scheduleTimers() const { return m_pTimers; }
    CMountWatcher* mountWatcher() const { return m_pMountWatcher; }
    ITrayController* trayController() const { return m_pTrayController; }
    // The progress of the running tar task shown in the status bar: the
    // bar's value (0-1000, -1 while only busy) and its text.
    int progressValue() const;
    QString progressText() const;
    // A piece of output of the running tar task (the driver's observer).
    void feedProgressFromDriver(const QString& output);
    // Hides the window (and shows the tray icon), or shows it again.
    void hideApplication();
    void showApplication();
    // The window was closed while a task ran: it went to the tray, and the
    // application ends when the task has (unless shown again).
    bool quitsWhenIdle() const { return m_bQuitWhenIdle; }
    // "A backup is being built. Quit and stop it?": true for "Quit".
    bool askQuitWhileRunning();

    // The controllers the window is made of.
    ILogDrawerController* logDrawerController = nullptr;
    IBViewController* backupsViewController = nullptr;
    IBContentViewController* contentViewController = nullptr;
    IBSettingsViewController* settingsViewController = nullptr;
    IBPreferencesController* preferencesController = nullptr;
    IBurnJobController* burnJobController = nullptr;

public slots:
    void newBackup();
    void openBackup();
    void saveBackup();
    void closeBackup();
    void revertBackup();
    void renameBackup();
    void buildBackup();
    void stopAll();
    void restoreBackup();
    void restoreFromBackupToOriginal();
    void restoreFromBackupToFolder();
    void restoreAsOfSelectedArchiveToFolder();
    void addFiles();
    void removeSelected();
    void toggleLog();
    void hideShowToolbar();
    void customizeToolbar();
    void showPreferences();
    void goToProductSite();
    void sendFeedback();
    void showHelp();
    void burnDisc();
    // Verifies the archives of the selected backups (status line and log).
    void verifyBackup();
    // Quit: the close sequence, then the end of the event loop.
    void quit();
    // Quit as the user asks it (menu, tray): while a task runs, asks
    // first whether to stop it.
    void quitAsked();
    // Shows the window with the log drawer open at its end ("Show Log" in
    // a notification).
    void showLog();
    // Tells the desktop, once a day, of each scheduled backup that is
    // overdue (the minute timer and the start-up call it).
    void notifyOverdueBackups();

signals:
    // The second part of the start-up has run.
    void populated();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setupMenus();
    void setupStatusBar();
    void setupLogDrawer();
    void setupToolbar();
    void toolbarItemTriggered(const QString& identifier);
    void scheduleValidation();
    void updateProgress();
    // The window frame kept across runs under "MainKastellWnd".
    void restoreWindowFrame();
    void saveWindowFrame() const;
    // The splitters and the browser's columns as the user left them.
    void restoreLayout();
    QAction* addMenuItem(QMenu* menu, const QString& title, void (MainWndController::*slot)(),
                         const QKeySequence& shortcut = QKeySequence(), int tag = 0);

    Ui::MainWnd* m_pUi;
    QStringList m_aArguments;
    QLabel* infoStatusBar = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QLabel* m_pProgressText = nullptr;
    CTarProgress m_tarProgress;
    QTimer m_progressTick;
    qint64 m_nLastProgressDraw = -1;
    CMountWatcher* m_pMountWatcher = nullptr;
    IBackupsWatcher* m_pBackupsWatcher = nullptr;
    ITrayController* m_pTrayController = nullptr;
    QDockWidget* m_pLogDrawer = nullptr;
    IToolbarController* m_pToolbarController = nullptr;
    CBackupVerifyRun m_verifyRun;
    CScheduleTimers* m_pTimers = nullptr;
    QMenu* m_pContentsMenu = nullptr;
    QMenu* m_pBackupMenu = nullptr;
    QList<QAction*> m_aMenuItems;
    // File and Edit items that act on the selected backups.
    QAction* m_pSaveItem = nullptr;
    QAction* m_pCloseItem = nullptr;
    QAction* m_pRevertItem = nullptr;
    QAction* m_pRenameItem = nullptr;
    QAction* m_pVerifyItem = nullptr;
    QAction* m_pRestoreAsOfItem = nullptr;
    QTimer m_startTimer;
    QTimer m_validationTimer;
    bool m_bProgressRunning = false;
    bool m_bPopulated = false;
    bool m_bClosed = false;
    bool m_bQuitWhenIdle = false;
    // The failure last told to the desktop for each backup (by case-folded
    // name): a scheduled build that fails the same way again is not told
    // again until it has succeeded.
    QHash<QString, QString> m_aNotifiedFailures;
    QTimer m_overdueTimer;
};

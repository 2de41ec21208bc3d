/*
 * Runs the main window: it builds menus, toolbar, status bar and log drawer, and passes most
 * commands on to child controllers. Start-up has two halves: awakeFromNib installs the
 * process-wide hooks and loads the preferences, then a one-second timer runs pochatokEvent, which
 * loads the backups and starts the watchers and schedule. Output from tar comes in through one
 * free function, feeds the progress counter and ends in the status bar and tray. State changes ask
 * for a validation, which updateAllWindows carries out for toolbar, menus and tray together. Every
 * way out passes through windowWillClose, which does its work once, stopping a running task before
 * it saves.
 */
#include "ui/MainWndController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "platform/CAlerts.h"
#include "platform/CMainBundle.h"
#include "platform/CMountWatcher.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupStates.h"
#include "registry/CBundleInfo.h"
#include "registry/COverdueNotices.h"
#include "registry/CPreferencesDomain.h"
#include "registry/CScheduleTimers.h"
#include "ui/IBContentViewController.h"
#include "ui/IBPreferencesController.h"
#include "ui/IBSettingsViewController.h"
#include "ui/IBViewController.h"
#include "ui/IBackupsWatcher.h"
#include "ui/IBurnJobController.h"
#include "ui/IImages.h"
#include "ui/ILogDrawerController.h"
#include "ui/IToolbarController.h"
#include "ui/IToolbarCustomizeDialog.h"
#include "ui/ITrayController.h"
#include "ui/ui_MainWnd.h"

namespace {

// Serves as the window's object name and as part of its preference keys. A changed value would
// leave the layouts already saved under the old keys unread.
const QString kFrameAutosaveName = QStringLiteral("MainKastellWnd");

CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

// Both parts have to be zero: a processing mode without a running tar, or a tar without a mode,
// still counts as busy. The enable rules, the close sequence and the status tips all rest on this
// one test.
bool isIdle() {
    return registry().m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0;
}

// Gives "NSWindow Frame MainKastellWnd". The splitter and column states are stored under this key
// with a suffix, such as " Splitter".
QString frameKey() {
    return QStringLiteral("NSWindow Frame ") + kFrameAutosaveName;
}

// The window whose status bar shows the tar progress (the driver's output
// observer is one plain function for the whole process).
MainWndController* g_pProgressWindow = nullptr;

void observeTarOutput(const QString& output);

}  // namespace

// Leaves the window unfinished: toolbar and log drawer are made in awakeFromNib and the backups
// are loaded later still, so code that can run before then has to allow for their absence, as
// updateAllWindows does for the toolbar.
MainWndController::MainWndController(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_pUi(new Ui::MainWnd), m_aArguments(arguments) {
    m_pUi->setupUi(this);
    setWindowIcon(IImages::applicationIcon());
    setObjectName(kFrameAutosaveName);

    logDrawerController = new ILogDrawerController(this);
    backupsViewController = new IBViewController(this, m_pUi->backupsView, this);
    contentViewController = new IBContentViewController(this, this);
    settingsViewController = new IBSettingsViewController(this, this);
    preferencesController = new IBPreferencesController(this, this);
    burnJobController = new IBurnJobController(this, this);
    m_pTimers = new CScheduleTimers(this, this);
    // Tests of the whole program shorten the schedule tick, as the agent's
    // tests shorten the agent's.
    bool tickSet = false;
    // An unset or non-numeric variable reads as 0, and zero or negative values are refused, so the
    // timers then keep their own intervals.
    const int tick = qEnvironmentVariableIntValue("VK_SCHEDULE_TICK_MS", &tickSet);
    if (tickSet && tick > 0)
        m_pTimers->setIntervals(tick, 30000);
    m_pTrayController = new ITrayController(this);
    connect(m_pTrayController, &ITrayController::showWindowRequested, this, &MainWndController::showApplication);
    connect(m_pTrayController, &ITrayController::stopRequested, this, &MainWndController::stopAll);
    connect(m_pTrayController, &ITrayController::quitRequested, this, &MainWndController::quitAsked);
    connect(m_pTrayController, &ITrayController::showLogRequested, this, &MainWndController::showLog);
    // One check a minute. The timer is started at the end of pochatokEvent, once the backups are
    // loaded.
    m_overdueTimer.setInterval(60 * 1000);
    connect(&m_overdueTimer, &QTimer::timeout, this, &MainWndController::notifyOverdueBackups);

    // The browser above the settings panel, both beside the backups list.
    m_pUi->detailSplitter->addWidget(contentViewController->view());
    m_pUi->detailSplitter->addWidget(settingsViewController->view());
    // The panel asks for the height of its controls; the browser takes the rest.
    m_pUi->detailSplitter->setStretchFactor(0, 1);
    m_pUi->detailSplitter->setStretchFactor(1, 0);
    m_pUi->mainSplitter->setStretchFactor(0, 1);
    m_pUi->mainSplitter->setStretchFactor(1, 3);
    // Starting widths of the backups list and the detail side, in pixels. They hold until
    // restoreLayout finds a saved splitter state.
    m_pUi->mainSplitter->setSizes({220, 680});

    setupStatusBar();
    setupMenus();

    // The second half of the start-up runs once, a second after awakeFromNib starts this timer.
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(1000);
    connect(&m_startTimer, &QTimer::timeout, this, &MainWndController::pochatokEvent);
    m_validationTimer.setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop. Starting a running timer restarts
    // it, so several scheduleValidation calls made in one go end in a single updateAllWindows.
    m_validationTimer.setInterval(0);
    connect(&m_validationTimer, &QTimer::timeout, this, &MainWndController::updateAllWindows);

    m_tarProgress.setTotalsProvider([] { return CTarProgress::runningTotals(); });
    // A redraw each second keeps the progress text and the time left moving while tar writes
    // nothing.
    m_progressTick.setInterval(1000);
    connect(&m_progressTick, &QTimer::timeout, this, &MainWndController::updateProgress);

    connect(backupsViewController, &IBViewController::selectionChanged, this, &MainWndController::scheduleValidation);
    connect(contentViewController, &IBContentViewController::selectionChanged, this,
            &MainWndController::scheduleValidation);
}

// Takes back the process-wide hooks that awakeFromNib set, since they would otherwise still lead
// to a destroyed window. The window and progress pointers are cleared where they still point here,
// so a window registered later keeps its place.
MainWndController::~MainWndController() {
    if (CBackup::m_pSaveConflictHandler == &MainWndController::askSaveConflict)
        CBackup::m_pSaveConflictHandler = nullptr;
    if (registry().m_pMainWnd == this)
        registry().m_pMainWnd = nullptr;
    if (g_pProgressWindow == this) {
        // The pointer is cleared before the observer is removed, so output arriving in between
        // finds null and is dropped.
        g_pProgressWindow = nullptr;
        IBackup::setOutputObserver(nullptr);
    }
    // The generated form class is no QObject and has no parent that would delete it.
    delete m_pUi;
}

namespace {

// The driver takes a plain function without an object, so the window is reached through the global
// pointer. Output without a registered window is ignored.
void observeTarOutput(const QString& output) {
    if (g_pProgressWindow)
        g_pProgressWindow->feedProgressFromDriver(output);
}

}  // namespace

// The first argument is the program itself, so a list of one holds no option. The whole argument
// has to match, in upper or lower case: "-HIDE" counts, "--hide" does not.
bool MainWndController::hasHideArgument(const QStringList& arguments) {
    if (arguments.size() <= 1)
        return false;
    for (const QString& argument : arguments) {
        if (argument.compare(QLatin1String("-hide"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The search begins at index 1 to pass over the program path. For {program, "--show", "Photos"} it
// finds 1, sees that 2 is below the size of 3 and returns "Photos". A "--show" at the very end has
// no name after it and gives an empty string.
QString MainWndController::backupToShow(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--show"), 1);
    return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// --- Start-up ----------------------------------------------------------------

bool MainWndController::awakeFromNib() {
    // The window parts come first: the log drawer has to be set up before the first appendLog
    // below, and windowWillClose uses the toolbar controller without a null check.
    restoreWindowFrame();
    setupLogDrawer();
    setupToolbar();
    CBackupContainer& reg = registry();
    reg.m_pMainWnd = this;
    // From here on a save conflict in any backup is put to the user by this window. The handler is
    // a static function, so it needs no window pointer.
    CBackup::m_pSaveConflictHandler = &MainWndController::askSaveConflict;
    // The pointer is set before the observer is installed, so the first piece of tar output
    // already finds its window.
    g_pProgressWindow = this;
    IBackup::setOutputObserver(observeTarOutput);
    appendLog(CStrings::localized("Session started\n"), true);
    showInfoStatus(CStrings::localized("Reading preferences..."), false);
    reg.loadPreferences();
    // A failed tar check ends the start-up here. The start timer stays off, so no backups are
    // loaded and m_bPopulated remains false.
    if (!reg.checkTarToolAtStartup())
        return false;
    m_startTimer.start();
    updateAllWindows();
    return true;
}

// The order matters: the backups are loaded first, then the selection is set in the data, then the
// views are built on that data, and the schedule starts last, when there is something to schedule.
void MainWndController::pochatokEvent() {
    m_startTimer.stop();
    if (hasHideArgument(m_aArguments))
        hideApplication();
    // Kept in a variable because it is compared with the status line after loading. If loading put
    // up a message of its own, the two differ and the message stays, unless the list turned out
    // empty.
    const QString loading = CStrings::localized("Loading recent backups...");
    showInfoStatus(loading, false);
    registry().loadRecentBackups();
    // Loaded: the status line says so now, not at the next "Ready" tick.
    // An empty list explains itself (and offers "New Backup...").
    if (statusText() == loading || registry().m_aBackups.empty())
        showInfoStatus(CStrings::localized("Ready"), false);
    // The backup named by "--show" is selected in the data while the views are not yet set up;
    // syncSelectionWithData below then carries the selection over to the list.
    if (CObjPointer<CBackup> shown = registry().findBackup(backupToShow(m_aArguments)))
        registry().makeSingleSelection(shown);
    backupsViewController->setupView();
    contentViewController->setupView();
    settingsViewController->setupView();
    // Comes after the views are set up, because the saved column widths go to the header of the
    // contents tree, which must have its columns by then.
    restoreLayout();
    backupsViewController->syncSelectionWithData();
    // The null check keeps a second run from making another watcher, whose signals would then
    // arrive twice.
    if (!m_pMountWatcher) {
        m_pMountWatcher = new CMountWatcher(this);
        connect(m_pMountWatcher, &CMountWatcher::mountsChanged, this, &MainWndController::observerMountDevices);
    }
    if (!m_pBackupsWatcher) {
        m_pBackupsWatcher = new IBackupsWatcher(this);
        connect(m_pBackupsWatcher, &IBackupsWatcher::changedOnDisk, this, &MainWndController::backupsChangedOnDisk);
        connect(m_pBackupsWatcher, &IBackupsWatcher::busyChanged, this,
                [this] { backupsViewController->setBusyBackups(m_pBackupsWatcher->busy()); });
        m_pBackupsWatcher->start();
    }
    // The timers start after loading and selection are done, so a first tick finds the complete
    // list.
    startSchedule();
    startReady();
    m_overdueTimer.start();
    notifyOverdueBackups();
    // Until this is set, startedAgain leaves the selection to this method, and
    // observerMountDevices does not tell the registry about volumes.
    m_bPopulated = true;
    updateAllWindows();
    emit populated();
}

// The tray gets the current status text before its icon appears, so the icon does not come up with
// an older one.
void MainWndController::hideApplication() {
    hide();
    m_pTrayController->setStatus(statusText());
    m_pTrayController->setShown(true);
}

void MainWndController::showApplication() {
    // Opening the window again cancels a quit that waited for the running task: a user who closed
    // the window during a build and then brought it back keeps the application after the build
    // ends.
    m_bQuitWhenIdle = false;
    m_pTrayController->setShown(false);
    show();
    raise();
    activateWindow();
}

// When no backup was reloaded, the views are left alone. Otherwise the list, the settings panel
// and the enable states are renewed, since each may show values from the replaced data.
void MainWndController::backupsChangedOnDisk() {
    if (registry().reloadChangedBackups() == 0)
        return;
    backupsViewController->reloadData();
    updateSettingsControls();
    updateAllWindows();
}

CBackup::SaveConflictAnswer MainWndController::askSaveConflict(CBackup& backup, const QString& changedBy) {
    const QString who = changedBy.isEmpty() ? CStrings::localized("another program") : changedBy;
    const int answer = CAlerts::critical(
        CStrings::localizedFormat("The backup \"%@\" was changed by %@ since it was loaded here.",
                                  {backup.m_sName, who}),
        CStrings::localized("\"Keep my changes\" saves the backup as it is here; the archives the other program "
                            "built stay recorded. \"Load the saved backup\" drops the changes made here."),
        {CStrings::localized("Keep my changes"), CStrings::localized("Load the saved backup")});
    // The answer is the index of the button. Only 1, the second button, drops the changes made
    // here; any other result keeps them, so an unexpected answer loses no edits.
    return answer == 1 ? CBackup::takeSaved : CBackup::keepMine;
}

// Handles the arguments of a further start while this instance is already running.
void MainWndController::startedAgain(const QStringList& arguments) {
    appendLog(CStrings::localizedFormat("Started again with: %@\n", {arguments.join(QLatin1Char(' '))}), true);
    // hasHideArgument and backupToShow both take index 0 for the program, so its path is put in
    // front. Without it, {"--show", "Photos"} would be searched from "Photos" on and the option
    // missed.
    const QStringList withProgram = QStringList{QCoreApplication::applicationFilePath()} + arguments;
    // A further start with "-hide" leaves the window as it is, shown or hidden.
    if (hasHideArgument(withProgram))
        return;
    showApplication();
    if (!m_bPopulated)
        return;  // the second part of the start-up selects it
    if (CObjPointer<CBackup> shown = registry().findBackup(backupToShow(withProgram))) {
        registry().makeSingleSelection(shown);
        backupsViewController->reloadData();
        backupsViewController->syncSelectionWithData();
    }
}

// --- Close sequence ----------------------------------------------------------

void MainWndController::closeEvent(QCloseEvent* event) {
    // When quit has already run windowWillClose, m_bClosed is set, and the close event passes
    // through here without a second question.
    if (!m_bClosed && !isIdle()) {
        // A running task is not thrown away by closing the window: it goes
        // on in the tray, and the application ends when it has. Without a
        // tray the user decides.
        if (ITrayController::isTrayAvailable()) {
            event->ignore();
            hideApplication();
            // updateAllWindows acts on this flag once nothing runs and the window is still hidden;
            // showApplication clears it.
            m_bQuitWhenIdle = true;
            return;
        }
        if (!askQuitWhileRunning()) {
            event->ignore();
            return;
        }
    }
    windowWillClose();
    event->accept();
}

// Returns true when the user chose to quit. Return and Escape both stand for the first button, so
// a key pressed in haste leaves the task running.
bool MainWndController::askQuitWhileRunning() {
    CAlertRequest request;
    request.style = CAlertRequest::Warning;
    QString keep;
    // Mode 2 is a restore and mode 5 a burn. Everything else gets the build wording, including
    // mode 0 while a tar still runs.
    switch (registry().m_nProcessingMode) {
    case 2:
        request.title = CStrings::localized("A restore is running. Quit and stop it?");
        keep = CStrings::localized("Keep Restoring");
        break;
    case 5:
        request.title = CStrings::localized("A disc is being burned. Quit and stop it?");
        keep = CStrings::localized("Keep Burning");
        break;
    default:
        request.title = CStrings::localized("A backup is being built. Quit and stop it?");
        keep = CStrings::localized("Keep Building");
        break;
    }
    request.message = CStrings::localized("Stopped now, the unfinished work is lost and is done again next time.");
    request.buttons = {keep, CStrings::localized("Quit")};
    request.defaultButton = 0;
    request.escapeButton = 0;
    return CAlerts::instance().runAlert(request) == 1;
}

// Quitting asks about a running task even where a tray is available, while closing the window
// would move the task there without a question.
void MainWndController::quitAsked() {
    if (!isIdle() && !askQuitWhileRunning())
        return;
    quit();
}

void MainWndController::showLog() {
    showApplication();
    // toggleLog would close a drawer that is already open, so it is called for a hidden one and
    // the open one is just scrolled. The scroll waits for the event loop, when the window has been
    // shown and laid out.
    if (m_pLogDrawer->isHidden())
        toggleLog();
    else
        QTimer::singleShot(0, logDrawerController, &ILogDrawerController::scrollToVisible);
}

// Called at the end of the start-up and then every minute. Each notice handed out for the present
// moment goes to the tray as a warning.
void MainWndController::notifyOverdueBackups() {
    for (const COverdueNotices::CNotice& notice : COverdueNotices::take(QDateTime::currentDateTime()))
        m_pTrayController->notify(notice.title, notice.text, CTaskOutcome::warnings, false);
}

// Returning true marks the tip as handled, so QMainWindow does not write it over the status line.
bool MainWndController::event(QEvent* event) {
    // While a task runs the status line shows its progress: the tips of
    // the items under the pointer do not take its place.
    if (event->type() == QEvent::StatusTip && !isIdle())
        return true;
    return QMainWindow::event(event);
}

// windowWillClose goes first because it sets m_bClosed; otherwise closeEvent could ask again or
// move the window to the tray. The event loop is ended explicitly, as closing a window that is
// already hidden need not end it.
void MainWndController::quit() {
    windowWillClose();
    close();
    QCoreApplication::quit();
}

// Reached from closeEvent and from quit, often from both in one exit, so the flag lets the work
// happen once.
void MainWndController::windowWillClose() {
    if (m_bClosed)
        return;
    m_bClosed = true;
    CBackupContainer& reg = registry();
    // Nothing may run on past the end: a build stops here (its cut-off
    // archive goes) rather than when the process is torn down.
    if (!isIdle())
        reg.stopTar();
    m_pTrayController->setShown(false);
    saveWindowFrame();
    m_pToolbarController->saveConfiguration();
    // Saved after a running task was stopped, so the files hold the state the stop left behind.
    reg.saveAllBackups();
    // The last line has to be written before closeLog, since appendLog also writes to the log
    // file.
    appendLog(CStrings::localized("Exit"), true);
    reg.savePreferences();
    reg.closeLog();
    reg.installAgentLoginItem();
}

// A missing value, or one of another type, is no byte array and leaves the window at its default
// geometry. The splitters and columns follow later, in restoreLayout.
void MainWndController::restoreWindowFrame() {
    const CPreferencesDomain domain(CBackupContainer::getApplicationID());
    const QVariant frame = domain.copyValue(frameKey());
    if (frame.typeId() == QMetaType::QByteArray)
        restoreGeometry(frame.toByteArray());
}

// Everything is stored as Qt's own byte arrays, which restoreWindowFrame and restoreLayout hand
// back unchanged.
void MainWndController::saveWindowFrame() const {
    CPreferencesDomain domain(CBackupContainer::getApplicationID());
    domain.setValue(frameKey(), saveGeometry());
    // Where the user put the splitters and the browser's columns.
    domain.setValue(frameKey() + QStringLiteral(" Splitter"), m_pUi->mainSplitter->saveState());
    domain.setValue(frameKey() + QStringLiteral(" DetailSplitter"), m_pUi->detailSplitter->saveState());
    // The tree is found by its object name. If that name changed here, in restoreLayout or in the
    // browser, the columns would silently no longer be kept.
    if (auto* tree = contentViewController->view()->findChild<QTreeView*>(QStringLiteral("contentOutline")))
        domain.setValue(frameKey() + QStringLiteral(" Columns"), tree->header()->saveState());
    domain.synchronize();
}

// Each part is restored on its own, so a missing splitter state does not keep the columns from
// coming back. The keys have to match those in saveWindowFrame.
void MainWndController::restoreLayout() {
    const CPreferencesDomain domain(CBackupContainer::getApplicationID());
    const QVariant main = domain.copyValue(frameKey() + QStringLiteral(" Splitter"));
    if (main.typeId() == QMetaType::QByteArray)
        m_pUi->mainSplitter->restoreState(main.toByteArray());
    const QVariant detail = domain.copyValue(frameKey() + QStringLiteral(" DetailSplitter"));
    if (detail.typeId() == QMetaType::QByteArray)
        m_pUi->detailSplitter->restoreState(detail.toByteArray());
    const QVariant columns = domain.copyValue(frameKey() + QStringLiteral(" Columns"));
    auto* tree = contentViewController->view()->findChild<QTreeView*>(QStringLiteral("contentOutline"));
    if (tree && columns.typeId() == QMetaType::QByteArray)
        tree->header()->restoreState(columns.toByteArray());
}

// --- Window parts ------------------------------------------------------------

void MainWndController::setupStatusBar() {
    infoStatusBar = new QLabel(this);
    infoStatusBar->setObjectName(QStringLiteral("infoStatusBar"));
    infoStatusBar->setAccessibleName(CStrings::localized("Status"));
    // Status texts can hold backup names; as plain text, a name such as "<b>" is shown as typed
    // and not read as markup.
    infoStatusBar->setTextFormat(Qt::PlainText);
    progressIndicator = new QProgressBar(this);
    progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator->setAccessibleName(CStrings::localized("Progress"));
    // A range of 0 to 0 makes Qt draw a busy bar without a value. progressValue recognises this
    // state by the maximum of 0.
    progressIndicator->setRange(0, 0);
    progressIndicator->setMaximumWidth(180);
    progressIndicator->setTextVisible(false);
    progressIndicator->hide();
    m_pProgressText = new QLabel(this);
    m_pProgressText->setObjectName(QStringLiteral("progressText"));
    m_pProgressText->setAccessibleName(CStrings::localized("Progress details"));
    m_pProgressText->setTextFormat(Qt::PlainText);
    m_pProgressText->hide();
    // The stretch of 1 gives the status text the free width; the permanent widgets keep to the
    // right and are not covered by temporary messages.
    statusBar()->addWidget(infoStatusBar, 1);
    statusBar()->addPermanentWidget(m_pProgressText);
    statusBar()->addPermanentWidget(progressIndicator);
}

void MainWndController::setupLogDrawer() {
    // Made once; a second call would add another dock with the same object name.
    if (m_pLogDrawer)
        return;
    m_pLogDrawer = new QDockWidget(CStrings::localized("Log"), this);
    m_pLogDrawer->setObjectName(QStringLiteral("logDrawer"));
    m_pLogDrawer->setAccessibleName(CStrings::localized("Log"));
    // The drawer can be closed but not dragged or floated, and the bottom area is the one place it
    // may take.
    m_pLogDrawer->setFeatures(QDockWidget::DockWidgetClosable);
    m_pLogDrawer->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_pLogDrawer->setWidget(logDrawerController->view());
    m_pLogDrawer->setMinimumHeight(90);
    addDockWidget(Qt::BottomDockWidgetArea, m_pLogDrawer);
    m_pLogDrawer->hide();
    logDrawerController->setupLog();
}

// The signals are connected before the saved configuration is restored. A second call does
// nothing, so no click is handled twice.
void MainWndController::setupToolbar() {
    if (m_pToolbarController)
        return;
    m_pToolbarController = new IToolbarController(this);
    connect(m_pToolbarController, &IToolbarController::itemTriggered, this, &MainWndController::toolbarItemTriggered);
    connect(m_pToolbarController, &IToolbarController::customizeRequested, this, &MainWndController::customizeToolbar);
    m_pToolbarController->restoreConfiguration();
}

// The rule is tested again at the click, as the button may have been enabled before the state
// changed. An identifier without a branch below, such as TII_Customize, does nothing here.
void MainWndController::toolbarItemTriggered(const QString& identifier) {
    if (!validateToolbarItem(identifier))
        return;
    if (identifier == TII_NewBackup)
        newBackup();
    else if (identifier == TII_AddFiles)
        addFiles();
    else if (identifier == TII_RemoveSelectedFiles)
        removeSelected();
    else if (identifier == TII_Build)
        buildBackup();
    else if (identifier == TII_Stop)
        stopAll();
    else if (identifier == TII_Restore)
        restoreFromBackupToOriginal();
    else if (identifier == TII_ToggleLog)
        toggleLog();
    else if (identifier == TII_Verify)
        verifyBackup();
}

// Creates the item and ties it to a method of this class. A tag of 0 means none and leaves the
// data empty, which reads back as 0. Each item also joins m_aMenuItems, where updateAllWindows and
// menuItemWithTag look for it.
QAction* MainWndController::addMenuItem(QMenu* menu, const QString& title, void (MainWndController::*slot)(),
                                        const QKeySequence& shortcut, int tag) {
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (tag)
        action->setData(tag);
    connect(action, &QAction::triggered, this, [this, action, slot] {
        // A shortcut reaches an item that its menu would show disabled.
        if (validateMenuItem(action))
            (this->*slot)();
    });
    m_aMenuItems.append(action);
    return action;
}

void MainWndController::setupMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(CStrings::localized("&File"));
    addMenuItem(file, CStrings::localized("New Backup..."), &MainWndController::newBackup, QKeySequence::New);
    addMenuItem(file, CStrings::localized("Open Backup..."), &MainWndController::openBackup, QKeySequence::Open);
    file->addSeparator();
    // The pointers kept from here on serve as identity: validateMenuItem compares against them for
    // items that have no tag.
    m_pSaveItem = addMenuItem(file, CStrings::localized("Save"), &MainWndController::saveBackup, QKeySequence::Save);
    m_pCloseItem = addMenuItem(file, CStrings::localized("Close"), &MainWndController::closeBackup,
                               QKeySequence(QStringLiteral("Ctrl+W")));
    m_pRevertItem = addMenuItem(file, CStrings::localized("Revert"), &MainWndController::revertBackup);
    file->addSeparator();
    QAction* quitItem =
        addMenuItem(file, CStrings::localized("Quit"), &MainWndController::quitAsked, QKeySequence::Quit);
    // On macOS the role moves the item into the application menu; Preferences below gets its role
    // for the same reason.
    quitItem->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(CStrings::localized("&Edit"));
    m_pRenameItem = addMenuItem(edit, CStrings::localized("Rename Backup"), &MainWndController::renameBackup,
                                QKeySequence(Qt::Key_F2));
    edit->addSeparator();
    QAction* prefs = addMenuItem(edit, CStrings::localized("Preferences..."), &MainWndController::showPreferences,
                                 QKeySequence(QStringLiteral("Ctrl+,")));
    prefs->setMenuRole(QAction::PreferencesRole);

    m_pBackupMenu = bar->addMenu(CStrings::localized("&Backup"));
    addMenuItem(m_pBackupMenu, CStrings::localized("Build"), &MainWndController::buildBackup,
                QKeySequence(QStringLiteral("Ctrl+B")), tagBuild);
    addMenuItem(m_pBackupMenu, CStrings::localized("Stop"), &MainWndController::stopAll,
                QKeySequence(QStringLiteral("Ctrl+.")), tagStop);
    m_pBackupMenu->addSeparator();
    addMenuItem(m_pBackupMenu, CStrings::localized("Restore to Original Location"),
                &MainWndController::restoreFromBackupToOriginal, QKeySequence(QStringLiteral("Ctrl+R")),
                tagRestoreToOriginal);
    addMenuItem(m_pBackupMenu, CStrings::localized("Restore to Folder..."),
                &MainWndController::restoreFromBackupToFolder, QKeySequence(QStringLiteral("Ctrl+Shift+R")),
                tagRestoreToFolder);
    // Carries no tag, as it lies outside the range that validateMenuItem hands to the backups
    // list; it is recognised by its pointer.
    m_pRestoreAsOfItem = addMenuItem(m_pBackupMenu, CStrings::localized("Restore As It Was at Selected Archive..."),
                                     &MainWndController::restoreAsOfSelectedArchiveToFolder,
                                     QKeySequence(QStringLiteral("Ctrl+Alt+Shift+A")));
    m_pRestoreAsOfItem->setObjectName(QStringLiteral("restoreAsOfItem"));
    m_pRestoreAsOfItem->setStatusTip(CStrings::localized(
        "Restores the incremental backup into a folder as it was when the archive chosen in the browser was built"));
    m_pBackupMenu->addSeparator();
    m_pVerifyItem = addMenuItem(m_pBackupMenu, CStrings::localized("Verify"), &MainWndController::verifyBackup,
                                QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    m_pBackupMenu->addSeparator();
    addMenuItem(m_pBackupMenu, CStrings::localized("Burn Disc..."), &MainWndController::burnDisc);

    // Filled by the contents browser (tags 1405-1408).
    m_pContentsMenu = bar->addMenu(CStrings::localized("&Contents"));
    m_pContentsMenu->setObjectName(QStringLiteral("contentsMenu"));

    QMenu* view = bar->addMenu(CStrings::localized("&View"));
    addMenuItem(view, CStrings::localized("Hide Toolbar"), &MainWndController::hideShowToolbar,
                QKeySequence(QStringLiteral("Ctrl+Alt+T")), tagHideShowToolbar);
    addMenuItem(view, CStrings::localized("Customize Toolbar..."), &MainWndController::customizeToolbar);
    view->addSeparator();
    addMenuItem(view, CStrings::localized("Log"), &MainWndController::toggleLog,
                QKeySequence(QStringLiteral("Ctrl+L")));

    QMenu* help = bar->addMenu(CStrings::localized("&Help"));
    addMenuItem(help, CStrings::localized("Velmora Kastell Help"), &MainWndController::showHelp,
                QKeySequence::HelpContents);
    help->addSeparator();
    addMenuItem(help, CStrings::localized("Velmora Kastell Web Site"), &MainWndController::goToProductSite);
    addMenuItem(help, CStrings::localized("Send Feedback..."), &MainWndController::sendFeedback);

    // aboutToShow comes before the menu appears, so its items are brought up to date in time.
    for (QMenu* menu : {file, edit, m_pBackupMenu, m_pContentsMenu, view, help})
        connect(menu, &QMenu::aboutToShow, this, &MainWndController::updateAllWindows);
}

// --- Enable rules ------------------------------------------------------------

bool MainWndController::validateToolbarItem(const QString& identifier) const {
    if (identifier == TII_NewBackup || identifier == TII_ToggleLog || identifier == TII_Customize)
        return true;
    // Adding files needs a backup shown in the browser and waits until nothing runs.
    if (identifier == TII_AddFiles)
        return contentViewController->getViewIBackup() != nullptr && isIdle();
    if (identifier == TII_RemoveSelectedFiles)
        return contentViewController->hasSelection();
    if (identifier == TII_Build)
        return backupsViewController->hasSelection() && isIdle();
    if (identifier == TII_Stop)
        return !isIdle();
    // Two selections are needed, a backup in the list and an archive in the browser, since
    // restoring takes a particular archive.
    if (identifier == TII_Restore)
        return backupsViewController->hasSelection() && hasSelectedArchive() && isIdle();
    // A verification is tested separately so that a second one cannot be started from here while
    // the first still runs.
    if (identifier == TII_Verify)
        return backupsViewController->hasSelection() && isIdle() && !m_verifyRun.isRunning();
    // An unknown identifier stays disabled.
    return false;
}

// Tags are looked at first, then the kept pointers. An item known by neither answers with its
// present enabled state.
bool MainWndController::validateMenuItem(QAction* action) const {
    if (!action)
        return false;
    const int tag = action->data().toInt();
    if (tag == tagHideShowToolbar)
        return true;
    // The test relies on the tags from tagBuild to tagRestoreToFolder being consecutive numbers. A
    // new tag placed between them would also be decided by the backups list.
    if (tag >= tagBuild && tag <= tagRestoreToFolder)
        return backupsViewController->validateMenuItem(action);
    // Saving needs a selection; closing, reverting and renaming also wait
    // until nothing runs (a backup closed or reverted under its running
    // build would be written back by the build's end).
    if (action == m_pSaveItem)
        return backupsViewController->hasSelection();
    if (action == m_pCloseItem || action == m_pRevertItem || action == m_pRenameItem)
        return backupsViewController->hasSelection() && isIdle();
    if (action == m_pVerifyItem)
        return backupsViewController->hasSelection() && isIdle() && !m_verifyRun.isRunning();
    if (action == m_pRestoreAsOfItem)
        return backupsViewController->canRestoreAsOf() && !m_verifyRun.isRunning();
    return action->isEnabled();
}

// The one place where enable states are brought up to date. It also notices that a task has ended
// after the window was closed, which makes these calls part of the exit as well.
void MainWndController::updateAllWindows() {
    // Closed during a task: the application ends once nothing runs.
    if (m_bQuitWhenIdle && isIdle() && isHidden() && !m_bClosed) {
        // Cleared before the quit is queued, so another call in the meantime does not queue a
        // second one. The quit waits for the event loop and lets the present caller finish first.
        m_bQuitWhenIdle = false;
        QTimer::singleShot(0, this, &MainWndController::quit);
    }
    // The toolbar does not exist before awakeFromNib has run.
    if (m_pToolbarController) {
        for (const QString& identifier : IToolbarController::allowedItemIdentifiers()) {
            if (QAction* item = m_pToolbarController->action(identifier))
                item->setEnabled(validateToolbarItem(identifier));
        }
    }
    m_pTrayController->setStopEnabled(!isIdle());
    // Items that match neither branch keep their enabled state; the check in addMenuItem still
    // applies when they are chosen.
    for (QAction* item : std::as_const(m_aMenuItems)) {
        const int tag = item->data().toInt();
        if (tag == tagHideShowToolbar) {
            const bool shown = m_pToolbarController && m_pToolbarController->isVisible();
            item->setText(shown ? CStrings::localized("Hide Toolbar") : CStrings::localized("Show Toolbar"));
            item->setEnabled(true);
        } else if ((tag >= tagBuild && tag <= tagRestoreToFolder) || item == m_pSaveItem || item == m_pCloseItem ||
                   item == m_pRevertItem || item == m_pRenameItem) {
            item->setEnabled(validateMenuItem(item));
        }
    }
}

void MainWndController::scheduleValidation() {
    // After the call that changed the state has finished (the queue may
    // still be switching to idle).
    m_validationTimer.start();
}

// Returns the first item with the tag, or null when none has it. Items without a tag read as 0, so
// asking for 0 gives the first of those.
QAction* MainWndController::menuItemWithTag(int tag) const {
    for (QAction* item : m_aMenuItems) {
        if (item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

// --- Status operations -------------------------------------------------------

void MainWndController::appendLog(const QString& text, bool withTime) {
    // A null string is dropped, while an empty one that is not null is still logged.
    if (text.isNull())
        return;
    // Formatted once, so the log file and the drawer show the same line with the same time.
    const QString line = CBackupContainer::formatLogLine(text, withTime, QDateTime::currentDateTime());
    registry().traceToLog(line.toUtf8().constData());
    logDrawerController->appendLog(line);
}

// The newline for the log is added here, so callers pass the bare text, unlike with appendLog,
// where they bring their own. At detail level 2 every status is logged, whatever the caller asked
// for.
void MainWndController::showInfoStatus(const QString& text, bool appendToLog) {
    infoStatusBar->setText(text);
    // Screen readers read what is shown.
    infoStatusBar->setAccessibleName(text.isEmpty() ? CStrings::localized("Status") : text);
    if (appendToLog || registry().m_nLogDetailsLevel == 2)
        appendLog(text + QLatin1Char('\n'), true);
    // A new operation begins with its status line: the next output is a
    // new task's.
    m_tarProgress.newTask();
    m_pTrayController->setStatus(text);
    // Draws at once and not on the next pass of the event loop, so a text such as "Loading recent
    // backups..." is visible while the caller goes on with long work.
    infoStatusBar->repaint();
    scheduleValidation();
}

// Records how a task ended, refreshes the list and decides whether the tray speaks up. A stopped
// task is not counted as a problem.
void MainWndController::showOutcome(const QString& text, CTaskOutcome outcome) {
    IMainWndStatus::showOutcome(text, outcome);
    CBackupContainer& reg = registry();
    const CObjPointer<CBackup> backup = reg.taskBackup();
    const bool problem = outcome.kind == CTaskOutcome::warnings || outcome.kind == CTaskOutcome::failed ||
                         outcome.kind == CTaskOutcome::notStarted;
    // The row keeps how the backup's last build ended, across runs.
    if (outcome.operation == CTaskOutcome::opBuild && backup) {
        // Anything but success or warnings maps to failed, including a build that was not started.
        // A terminated build would map there too, but is kept out of the record below, so the
        // earlier result stays.
        const CBackupStates::Result result = outcome.kind == CTaskOutcome::succeeded  ? CBackupStates::resultSucceeded
                                             : outcome.kind == CTaskOutcome::warnings ? CBackupStates::resultWarnings
                                                                                      : CBackupStates::resultFailed;
        if (outcome.kind != CTaskOutcome::terminated)
            CBackupStates::shared().record(backup->m_sName, result, QDateTime::currentDateTime());
    }
    backupsViewController->refreshStates();

    // Folded to one case, so "Photos" and "photos" share one remembered failure.
    const QString key = backup ? backup->m_sName.toCaseFolded() : QString();
    // The notice names the first files tar could not read or restore.
    const auto withProblemFiles = [&backup, &text](CBackupTaskDesc::TaskOperation operation) {
        // Without a backup or problem files the text is passed on as it is; otherwise a summary
        // limited to 3 files follows on a new line.
        if (!backup || backup->problemFileCount() == 0)
            return text;
        return text + QLatin1Char('\n') +
               CBackup::problemFilesSummary(backup->problemFiles(), backup->problemFileCount(), operation, 3);
    };
    if (outcome.operation == CTaskOutcome::opBuild) {
        if (!problem) {
            // A build that succeeds or is stopped forgets the remembered failure, so the same
            // failure is told again if it returns. Success itself is announced while the window is
            // hidden, when the status line cannot be seen.
            m_aNotifiedFailures.remove(key);
            if (isHidden() && outcome.kind == CTaskOutcome::succeeded)
                m_pTrayController->notifyBuildEnded(text, outcome.kind);
            return;
        }
        // A scheduled build that fails again the same way is told once.
        if (reg.m_bScheduledQueue && backup && m_aNotifiedFailures.value(key) == text)
            return;
        // The plain text is remembered without the file names, so a repeat that differs just in
        // its problem files is still taken for the same failure.
        if (backup)
            m_aNotifiedFailures.insert(key, text);
        m_pTrayController->notifyBuildEnded(withProblemFiles(CBackupTaskDesc::opBuild), outcome.kind);
    } else if (outcome.operation == CTaskOutcome::opRestore && problem) {
        m_pTrayController->notify(outcome.kind == CTaskOutcome::warnings ? CStrings::localized("Restored with warnings")
                                                                         : CStrings::localized("Restore failed"),
                                  withProblemFiles(CBackupTaskDesc::opRestore), outcome.kind, true);
    }
}

QString MainWndController::statusText() const {
    return infoStatusBar->text();
}

// The bar starts in the busy state and changes to a real value when updateProgress first gets a
// known fraction.
void MainWndController::startProgressIndicator() {
    m_bProgressRunning = true;
    backupsViewController->refreshStates();
    progressIndicator->setRange(0, 0);
    progressIndicator->show();
    m_progressTick.start();
    updateAllWindows();
    scheduleValidation();
}

// The counter is reset so that nothing of the ended task is shown for the next one. The tray goes
// back to the plain status text, as updateProgress had put its own there.
void MainWndController::stopProgressIndicator() {
    m_bProgressRunning = false;
    progressIndicator->hide();
    m_pProgressText->hide();
    m_progressTick.stop();
    m_tarProgress.newTask();
    backupsViewController->refreshStates();
    m_pTrayController->setStatus(statusText());
    updateAllWindows();
    scheduleValidation();
}

void MainWndController::feedProgressFromDriver(const QString& output) {
    // Each piece of output is counted, even when the redraw below is skipped, so the totals stay
    // complete.
    m_tarProgress.feed(output);
    // Redrawn at most ten times a second, however fast tar writes.
    const qint64 now = m_tarProgress.elapsedMs();
    // With the last draw at 5000 ms, output at 5060 is not drawn and output at 5100 is. A negative
    // last time means nothing was drawn yet. A clock that went back, say from 5000 to 20, draws at
    // once and does not wait to pass 5000 again.
    if (m_nLastProgressDraw >= 0 && now >= m_nLastProgressDraw && now - m_nLastProgressDraw < 100)
        return;
    m_nLastProgressDraw = now;
    updateProgress();
}

// Called by new output and by the one-second tick. With no task started or no tar running the text
// is hidden, so a late tick does not show old figures.
void MainWndController::updateProgress() {
    if (!m_tarProgress.isTaskStarted() || CBackup::m_nTarRunning == 0) {
        m_pProgressText->hide();
        return;
    }
    // A negative fraction means the total is unknown, and the bar then stays busy. Otherwise it
    // counts in thousandths, rounded down: 0.4125 sets 412, and the tray shows 41 %.
    const double fraction = m_tarProgress.fraction();
    if (fraction >= 0) {
        progressIndicator->setRange(0, 1000);
        progressIndicator->setValue(int(fraction * 1000));
    } else {
        progressIndicator->setRange(0, 0);
    }
    progressIndicator->show();
    m_pProgressText->setText(m_tarProgress.describe());
    m_pProgressText->show();
    // The tray icon tells how far the task has got:
    // "Building "Photos": 41 %, 2 min left".
    if (m_pTrayController->isShown()) {
        QStringList parts;
        if (fraction >= 0)
            parts.append(QLocale().toString(int(fraction * 100)) + QStringLiteral(" %"));
        // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2 and 60 give 1, while 59
        // already reads as less than a minute. A negative value is unknown and adds no part.
        const qint64 left = m_tarProgress.secondsLeft();
        if (left >= 60)
            parts.append(CStrings::localizedFormat("%d min left", {QString::number((left + 59) / 60)}));
        else if (left >= 0)
            parts.append(CStrings::localized("less than a minute left"));
        const CObjPointer<CBackup> backup = registry().taskBackup();
        const QString name = backup ? backup->m_sName : QString();
        // When neither percentage nor time is known, the tray shows the same description as the
        // status bar.
        const QString done = parts.isEmpty() ? m_tarProgress.describe() : parts.join(QStringLiteral(", "));
        m_pTrayController->setStatus(registry().m_nProcessingMode == 2
                                         ? CStrings::localizedFormat("Restoring \"%@\": %@", {name, done})
                                         : CStrings::localizedFormat("Building \"%@\": %@", {name, done}));
    }
}

// Gives -1 for the busy bar, otherwise the progress in thousandths from 0 to 1000.
int MainWndController::progressValue() const {
    return progressIndicator->maximum() == 0 ? -1 : progressIndicator->value();
}

// The label keeps its last text after it is hidden, so the hidden state is tested and an empty
// string returned.
QString MainWndController::progressText() const {
    return m_pProgressText->isHidden() ? QString() : m_pProgressText->text();
}

void MainWndController::startReady() {
    m_pTimers->startReady();
    scheduleValidation();
}

void MainWndController::stopReady() {
    m_pTimers->stopReady();
}

void MainWndController::startSchedule() {
    m_pTimers->startSchedule();
}

void MainWndController::stopSchedule() {
    m_pTimers->stopSchedule();
}

IBackup* MainWndController::getViewIBackup() {
    return contentViewController->getViewIBackup();
}

void MainWndController::reloadContentViewData(IBackup* backup) {
    contentViewController->reloadContentViewData(backup);
    updateAllWindows();
}

void MainWndController::updateSettingsControls() {
    settingsViewController->updateControls();
}

void MainWndController::updateSettingsData() {
    settingsViewController->updateData();
}

bool MainWndController::hasSelectedArchive() const {
    return contentViewController && contentViewController->hasSelectedArchive();
}

void MainWndController::syncBackupsSelectionWithData() {
    backupsViewController->_syncSelectionWithData();
}

// A mount or unmount can change which archives are reachable, so the shown backup is read again
// and the settings panel renewed.
void MainWndController::observerMountDevices() {
    reloadContentViewData(getViewIBackup());
    updateSettingsControls();
    // A due backup that waited for its volume is built as soon as it is
    // back, and one whose scheduled build failed is tried again.
    if (m_bPopulated) {
        registry().m_pMainWnd = this;
        registry().volumesChanged();
    }
}

// --- Commands ----------------------------------------------------------------

void MainWndController::newBackup() {
    backupsViewController->newBackup();
}

void MainWndController::openBackup() {
    backupsViewController->openBackup();
}

void MainWndController::saveBackup() {
    backupsViewController->saveBackup();
}

void MainWndController::closeBackup() {
    backupsViewController->closeBackup();
}

void MainWndController::revertBackup() {
    backupsViewController->revertBackup();
}

void MainWndController::renameBackup() {
    backupsViewController->renameBackup();
}

void MainWndController::buildBackup() {
    backupsViewController->buildBackup();
    // Refreshed at once, so that with a build running Build is already disabled and Stop enabled
    // when the command returns.
    updateAllWindows();
}

void MainWndController::stopAll() {
    backupsViewController->stopAll();
    updateAllWindows();
}

void MainWndController::restoreBackup() {
    backupsViewController->restoreBackup();
    updateAllWindows();
}

void MainWndController::restoreFromBackupToOriginal() {
    backupsViewController->restoreFromBackupToOriginal();
    updateAllWindows();
}

// The selected backups are gathered first, so a later change of the selection does not alter which
// ones are verified.
void MainWndController::verifyBackup() {
    std::vector<CObjPointer<CBackup>> selected;
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups) {
        if (backup->m_bSelected)
            selected.push_back(backup);
    }
    // Set before the start, so even a run that ends at once finds its callback.
    m_verifyRun.m_fnFinished = [this](int) {
        backupsViewController->refreshStates();  // a damaged archive marks its backup
        scheduleValidation();
    };
    m_verifyRun.start(selected, this);
    // Disables the toolbar's Verify while the run lasts; the callback above asks for the same
    // refresh to enable it again.
    scheduleValidation();
}

void MainWndController::restoreFromBackupToFolder() {
    backupsViewController->restoreFromBackupToFolder();
    updateAllWindows();
}

void MainWndController::restoreAsOfSelectedArchiveToFolder() {
    backupsViewController->restoreAsOfSelectedArchiveToFolder();
    updateAllWindows();
}

void MainWndController::addFiles() {
    contentViewController->addFiles();
}

void MainWndController::removeSelected() {
    contentViewController->removeSelected();
}

void MainWndController::toggleLog() {
    // isHidden tells the drawer's own state, even while the whole window is hidden in the tray;
    // isVisible would then be false for an open drawer too.
    const bool open = m_pLogDrawer->isHidden();
    m_pLogDrawer->setVisible(open);
    // Opened, it shows the newest lines (once it has its size).
    if (open)
        QTimer::singleShot(0, logDrawerController, &ILogDrawerController::scrollToVisible);
}

void MainWndController::hideShowToolbar() {
    m_pToolbarController->setVisible(!m_pToolbarController->isVisible());
    // Saved at once and not just at exit, so the choice also survives an end that skips
    // windowWillClose.
    m_pToolbarController->saveConfiguration();
    updateAllWindows();
}

// The dialog is given the present items and display mode and hands back its result. Cancelled, it
// leaves the toolbar and the saved configuration as they were.
void MainWndController::customizeToolbar() {
    IToolbarCustomizeDialog dialog(m_pToolbarController->itemIdentifiers(), m_pToolbarController->displayMode(), this);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_pToolbarController->setItemIdentifiers(dialog.itemIdentifiers());
    m_pToolbarController->setDisplayMode(dialog.displayMode());
    m_pToolbarController->saveConfiguration();
    updateAllWindows();
}

void MainWndController::showPreferences() {
    // A result of 1 starts the schedule again after the preferences were changed; any other leaves
    // the running timers alone.
    if (preferencesController->runDialog(this) == 1)
        startSchedule();
}

// The address comes from the application's information dictionary. If the entry is missing, empty
// or no string, the command does nothing.
void MainWndController::goToProductSite() {
    const QVariant url =
        CBundleInfo::objectForInfoDictionaryKey(registry().m_sAppFullPath, QStringLiteral("QVProductSiteURL"));
    if (url.typeId() == QMetaType::QString && !url.toString().isEmpty())
        QDesktopServices::openUrl(QUrl(url.toString()));
}

void MainWndController::sendFeedback() {
    const QString bundle = registry().m_sAppFullPath;
    const QVariant mail = CBundleInfo::objectForInfoDictionaryKey(bundle, QStringLiteral("QVFeedbackMailURL"));
    const QVariant version = CBundleInfo::objectForInfoDictionaryKey(bundle, QStringLiteral("CFBundleVersion"));
    // Both entries have to be strings; a message without the version is not offered.
    if (mail.typeId() != QMetaType::QString || version.typeId() != QMetaType::QString)
        return;
    // The version is put straight after the mail URL and followed by a closing bracket, so an
    // entry ending in "(" with version "1.0" ends in "(1.0)".
    QDesktopServices::openUrl(QUrl(CStrings::format(QStringLiteral("%@%@)"), {mail.toString(), version.toString()})));
}

void MainWndController::showHelp() {
    const QString bundle = registry().m_sAppFullPath;
    const QVariant folder = CBundleInfo::objectForInfoDictionaryKey(bundle, QStringLiteral("CFBundleHelpBookFolder"));
    if (bundle.isEmpty() || folder.typeId() != QMetaType::QString)
        return;
    // The path is built from the resources folder, the help folder named in the dictionary, and
    // index.html.
    const QString page =
        CMainBundle::resourcesPath(bundle) + QLatin1Char('/') + folder.toString() + QStringLiteral("/index.html");
    // Ends here in two cases: the page does not exist, or the desktop accepted it. The page is
    // handed over only after the existence test, so the window below always has a file to show.
    if (!QFileInfo::exists(page) || QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return;
    // No browser to hand the page to: the bundled pages in a window of
    // our own.
    auto* help = new QTextBrowser;
    // The window has no parent, so it stands on its own beside the main window and has to delete
    // itself when closed.
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setObjectName(QStringLiteral("helpWindow"));
    help->setWindowTitle(CStrings::localized("Velmora Kastell Help"));
    help->setAccessibleName(CStrings::localized("Velmora Kastell Help"));
    // Links that lead out of the bundled pages are passed to the desktop, as this viewer does not
    // load pages from the network.
    help->setOpenExternalLinks(true);
    help->setSource(QUrl::fromLocalFile(page));
    help->resize(720, 560);
    help->show();
}

void MainWndController::burnDisc() {
    burnJobController->burnDisc();
}

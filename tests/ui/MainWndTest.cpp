// The main window: its parts, the start-up in two parts, the close
// sequence, the enable rules while tar runs, the status line, progress and
// log drawer, and the toolbar command of tag 1302.
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <cstdio>

#include "OtherProgramLock.h"
#include "Processes.h"
#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "core/CBackupLock.h"
#include "core/CPropertyList.h"
#include "engine/IBackup.h"
#include "platform/CMountWatcher.h"
#include "registry/CPreferencesDomain.h"
#include "registry/CScheduleTimers.h"
#include "ui/CBackupsListModel.h"
#include "ui/IBContentViewController.h"
#include "ui/IBSettingsViewController.h"
#include "ui/IBViewController.h"
#include "ui/IBackupsWatcher.h"
#include "ui/ILogDrawerController.h"
#include "ui/IToolbarController.h"
#include "ui/ITrayController.h"

namespace {

// Drives a whole MainWndController from the outside. A test prepares files and preferences under
// the test's HOME, starts the window, triggers toolbar actions, menu items or slots, waits, and
// then reads the result from the widgets, the shared registry, the session log and the archive
// folder. Preparation has to come before startWindow(), because the start-up reads it, and alert
// or panel answers have to be planned before the call that asks for them.
class MainWndTest : public UiTest {
protected:
    // A saved backup of folder whose archives go to HOME/Archives.
    CObjPointer<CBackup> saveBuildableBackup(const QString& name, const QString& folder) {
        // The backup is written to disk and this helper does not add it to the registry. Tests
        // call it before startWindow(), so that the start-up loads it, and change the loaded
        // backup through registry.findBackup().
        CObjPointer<CBackup> backup(new CBackup(name));
        backup->addItemFromDisk(folder);
        backup->setDestPath(homePath(QStringLiteral("Archives")));
        QDir().mkpath(homePath(QStringLiteral("Archives")));
        backup->save();
        return backup;
    }

    // A build puts its archives in a subfolder named after the backup. A subfolder that does not
    // exist gives an empty list, so "nothing was built" needs no case of its own. Callers filter
    // for .tgz or for archive names, because other files may lie beside the archives.
    QStringList archivesOf(const QString& name) {
        return QDir(homePath(QStringLiteral("Archives/") + name)).entryList(QDir::Files);
    }

    // The session log of the run so far (the registry buffers it until
    // it is closed).
    QString sessionLog() {
        // Lines still in the stdio buffer would be missing from the text read below. After the
        // close sequence the pointer is null and the file is complete, so there is nothing to
        // flush.
        if (registry.m_pLogFile)
            std::fflush(registry.m_pLogFile);
        // QDir sorts by name unless told otherwise, so with several logs the first in name order
        // is read. No log at all gives an empty string.
        const QStringList logs =
            QDir(CBackupContainer::getLogsPath()).entryList({QStringLiteral("log*.txt")}, QDir::Files);
        return logs.isEmpty()
                   ? QString()
                   : QString::fromUtf8(readFile(CBackupContainer::getLogsPath() + QLatin1Char('/') + logs.first()));
    }

    // Call it before startWindow(), which reads the preferences. A failed ASSERT leaves just this
    // helper, not the test that called it, so a test that depends on a value checks it again after
    // the start.
    void writePreferences(const QVariantMap& values) {
        CPreferencesDomain domain(CBackupContainer::getApplicationID());
        domain.setMultiple(values, {});
        ASSERT_TRUE(domain.synchronize());
    }

    // A snapshot of the enable states, so that one moment can be compared with another. Build and
    // Stop appear twice because the toolbar and the menu each have an item of their own, and both
    // must follow the same rule.
    struct ItemStates {
        bool build, stop, restore, addFiles, menuBuild, menuStop, close;
    };
    // Pending events run first, so that updates already queued reach the items before they are
    // read. The values fill ItemStates by position and all of them are bool: a new field must go
    // to the same place in both lists, as the compiler would not notice a swap.
    ItemStates states(MainWndController& window) {
        processEvents();
        return {toolbarAction(window, TII_Build)->isEnabled(),
                toolbarAction(window, TII_Stop)->isEnabled(),
                toolbarAction(window, TII_Restore)->isEnabled(),
                toolbarAction(window, TII_AddFiles)->isEnabled(),
                window.menuItemWithTag(MainWndController::tagBuild)->isEnabled(),
                window.menuItemWithTag(MainWndController::tagStop)->isEnabled(),
                closeItem(window)->isEnabled()};
    }
    // Finds the item by its exact text, so a mnemonic such as "&Close" would not match. The first
    // match in menu bar order wins, and nullptr means that no menu has one. Every entry of the
    // menu bar must open a menu, since its menu is used without a check.
    static QAction* closeItem(MainWndController& window) {
        for (QAction* menu : window.menuBar()->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (item->text() == QStringLiteral("Close"))
                    return item;
            }
        }
        return nullptr;
    }
};

// Checks the window as a user with no saved backups and no kept toolbar arrangement meets it.
TEST_F(MainWndTest, WindowHoldsTheListTheBrowserAndTheSettingsPanel) {
    auto window = startWindow();
    ASSERT_TRUE(window);
    auto* list = window->findChild<QTableView*>(QStringLiteral("backupsView"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(window->contentViewController->view()->isVisible());
    EXPECT_TRUE(window->settingsViewController->view()->isVisible());
    EXPECT_TRUE(window->isAncestorOf(window->contentViewController->view()));
    EXPECT_TRUE(window->isAncestorOf(window->settingsViewController->view()));
    ASSERT_TRUE(window->contentsMenu());
    ASSERT_TRUE(window->menuItemWithTag(MainWndController::tagHideShowToolbar));
    // The tags from tagBuild to tagRestoreToFolder are one unbroken run of numbers, so a tag added
    // between them needs a menu item too. The tag is printed on failure to show which one is
    // absent.
    for (int tag = MainWndController::tagBuild; tag <= MainWndController::tagRestoreToFolder; ++tag)
        EXPECT_TRUE(window->menuItemWithTag(tag)) << tag;
    // With no arrangement kept: the default items, icons and labels.
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), IToolbarController::defaultItemIdentifiers());
    EXPECT_EQ(window->toolbarController()->toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // No backups yet: the empty list explains itself, the status line is calm.
    EXPECT_EQ(window->statusText(), QStringLiteral("Ready"));
    ASSERT_TRUE(window->backupsViewController->emptyListView());
    EXPECT_TRUE(window->backupsViewController->emptyListView()->isVisible());
    // Every toolbar item has its tooltip and image.
    for (const QString& id : IToolbarController::defaultItemIdentifiers()) {
        // Identifiers for which toolbarAction() finds no action are passed over, so the two checks
        // apply just to real actions.
        if (QAction* item = toolbarAction(*window, id)) {
            EXPECT_FALSE(item->toolTip().isEmpty()) << id.toStdString();
            EXPECT_FALSE(item->icon().isNull()) << id.toStdString();
        }
    }
    // The picture is for looking at; no check here depends on it.
    renderToPng(window.get(), QStringLiteral("main-window-empty"));
}

TEST_F(MainWndTest, StartUpLogsReadsPreferencesAndStartsTheTimersOneSecondLater) {
    saveBackupOf(QStringLiteral("Saved"), {});
    // With false, startWindow() leaves the second part of the start-up to the window's own timer.
    // The checks up to the wait therefore see the state between the two parts: the log is open and
    // the folders exist, but the registry is still empty.
    auto window = startWindow({QStringLiteral("Velmora Kastell")}, false);
    ASSERT_TRUE(window);
    // First part only: registered, logged, nothing loaded yet.
    EXPECT_EQ(registry.m_pMainWnd, window.get());
    EXPECT_TRUE(window->isStartTimerActive());
    EXPECT_TRUE(registry.m_aBackups.empty());
    EXPECT_TRUE(sessionLog().contains(QStringLiteral(": Session started\n")));
    EXPECT_TRUE(QFileInfo::exists(CBackupContainer::getBackupsPath()));
    // The second part comes from the timer.
    ASSERT_TRUE(waitFor([&] { return window->isPopulated(); }, 5000));
    // The start timer has done its one job and must be off, or the second part would run again.
    EXPECT_FALSE(window->isStartTimerActive());
    EXPECT_EQ(listedNames(*window), QStringList{QStringLiteral("Saved")});
    EXPECT_TRUE(window->scheduleTimers()->isScheduleRunning());
    EXPECT_TRUE(window->scheduleTimers()->isReadyRunning());
    EXPECT_TRUE(window->mountWatcher() && window->mountWatcher()->isWatching());
    // This line is looked for in the drawer and not in the file, which shows that log lines reach
    // both places.
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral(": Schedule started\n")));
}

TEST_F(MainWndTest, ShowArgumentSelectsThatBackupOnceLoaded) {
    saveBackupOf(QStringLiteral("First"), {});
    saveBackupOf(QStringLiteral("Second"), {});
    // The argument says "second" and the backup is called "Second", so the name is matched without
    // regard to case. Rows count from 0: "First" is row 0 and "Second" is row 1, the row expected
    // below.
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("--show"), QStringLiteral("second")});
    EXPECT_EQ(selectedRows(*window), QList<int>{1});
    EXPECT_EQ(window->getViewIBackup(), registry.findBackup(QStringLiteral("Second"))->m_pIBackup);
    EXPECT_FALSE(window->isHidden());
}

// A later start of the application handed its arguments over: "-hide"
// leaves the window as it is; anything else shows it, and "--show NAME"
// selects that backup.
TEST_F(MainWndTest, ALaterStartShowsTheWindowUnlessHiddenAndSelectsTheBackup) {
    saveBackupOf(QStringLiteral("First"), {});
    saveBackupOf(QStringLiteral("Second"), {});
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("-hide")});
    ASSERT_TRUE(window->isHidden());
    // The arguments of a later start come without the program path, so the option is the first
    // element here, while startWindow() gets the path in front.
    window->startedAgain({QStringLiteral("-hide")});
    EXPECT_TRUE(window->isHidden());
    window->startedAgain({QStringLiteral("--show"), QStringLiteral("Second")});
    // The window was hidden until this call, so both effects of "--show" are seen: the window
    // appears and row 1 is selected.
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(selectedRows(*window), QList<int>{1});
    EXPECT_EQ(window->getViewIBackup(), registry.findBackup(QStringLiteral("Second"))->m_pIBackup);
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral("Started again with: --show Second")));
}

TEST_F(MainWndTest, DamagedInfoFileInTheBackupsFolderDoesNotStopTheStartUp) {
    saveBackupOf(QStringLiteral("Good"), {});
    // The two files fail in different ways: 300 bytes of 0xff are no property list at all, and the
    // other one is XML that breaks off before its elements are closed. They also cover both file
    // endings, .bif and .bifx.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Bad.bif"), QByteArray(300, '\xff'));
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Worse.bifx"), "<plist><dict>");
    auto window = startWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isPopulated());
    // The damaged ones follow the backups, greyed: no backup, nothing asked.
    EXPECT_EQ(listedNames(*window),
              (QStringList{QStringLiteral("Good"), QStringLiteral("Bad"), QStringLiteral("Worse")}));
    // Three rows but one registry entry: the rows of the damaged files have no CBackup behind
    // them, so code that turns a row into a backup must allow for that.
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
}

TEST_F(MainWndTest, HideArgumentInAnyCaseHidesTheWindowAndTheBackupsStillLoad) {
    struct Case {
        QStringList arguments;
        bool hidden;
    };
    // Together the cases fix the rule: the dash is required, letter case does not matter, further
    // arguments do no harm, and the search starts at the second argument. In the last case "-hide"
    // stands at index 0, the place of the program path, so the window stays visible.
    const Case cases[] = {
        {{QStringLiteral("Velmora Kastell"), QStringLiteral("-HIDE")}, true},
        {{QStringLiteral("Velmora Kastell"), QStringLiteral("-hide")}, true},
        {{QStringLiteral("Velmora Kastell"), QStringLiteral("-Hide"), QStringLiteral("x")}, true},
        {{QStringLiteral("Velmora Kastell"), QStringLiteral("hide")}, false},
        {{QStringLiteral("-hide")}, false},  // the program path alone is not looked at
    };
    saveBackupOf(QStringLiteral("Scheduled"), {});
    for (const Case& c : cases) {
        // The registry outlives each window. Emptying it makes sure that the name found in the
        // list below was loaded by this start and not left over from the case before.
        registry.removeAllBackups();
        // The window is built by hand because show() has to come between the two parts of the
        // start-up, which startWindow() would run in one go.
        auto window = std::make_unique<MainWndController>(c.arguments);
        ASSERT_TRUE(window->awakeFromNib());
        window->show();  // even when shown, the second part hides it
        // Runs the second part directly instead of waiting for the timer.
        window->pochatokEvent();
        processEvents();
        EXPECT_EQ(window->isHidden(), c.hidden) << c.arguments.join(QLatin1Char(' ')).toStdString();
        // The tray icon and the window are opposites here: the icon appears exactly when the
        // window hides, so that the user can still reach the program.
        EXPECT_EQ(window->trayController()->isShown(), c.hidden);
        EXPECT_EQ(listedNames(*window), QStringList{QStringLiteral("Scheduled")});
        EXPECT_TRUE(window->scheduleTimers()->isScheduleRunning());
    }
}

TEST_F(MainWndTest, MissingTarToolAlertExitQuitsBeforeLoadingAndContinueGoesOn) {
    saveBackupOf(QStringLiteral("Saved"), {});
    // A path under the test's HOME that does not exist, so the result does not depend on which
    // tools the machine has.
    registry.setTarTool(homePath(QStringLiteral("no/such/gnutar")));
    // The alert comes up inside startWindow(), so its answer must be planned first. The number is
    // the index of the button in the alert's list.
    m_pAlerts->planAlertAnswer(0);  // "Exit"
    auto window = startWindow();
    // After "Exit" there is no window to work with, and the saved backup must not have been loaded
    // either.
    EXPECT_FALSE(window);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    const CAlertRequest& alert = m_pAlerts->alerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("Warning! The required 'gnutar' tool has not been detected!"));
    EXPECT_EQ(alert.message,
              QStringLiteral("The program will not work properly without 'gnutar' tool installed. You have "
                             "to install this tool first. Please contact Quorvane technical support for "
                             "more information."));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Exit"), QStringLiteral("Continue")}));
    EXPECT_TRUE(registry.m_aBackups.empty());

    // Drops the recorded alerts, so that the count of 1 below belongs to the second start alone.
    // The reference taken above points into that record and must not be used from here on.
    m_pAlerts->clear();
    m_pAlerts->planAlertAnswer(1);  // "Continue"
    auto goesOn = startWindow();
    ASSERT_TRUE(goesOn);
    EXPECT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(listedNames(*goesOn), QStringList{QStringLiteral("Saved")});
}

// Follows the enable rules through a whole run: idle, building, stopped, and idle again.
TEST_F(MainWndTest, BuildFromTheToolbarDisablesBuildRestoreAndAddFilesAndStopEndsItTerminated) {
    // The folder has to keep tar busy long enough for the test to look at the window and press
    // Stop before the build ends by itself.
    const QString folder = makeSlowFolder(QStringLiteral("Big"));
    saveBuildableBackup(QStringLiteral("Big"), folder);
    auto window = startWindow();
    selectRows(*window, {0});
    ItemStates idle = states(*window);
    EXPECT_TRUE(idle.build && idle.addFiles && idle.menuBuild && idle.close);
    EXPECT_FALSE(idle.stop || idle.menuStop);

    toolbarAction(*window, TII_Build)->trigger();
    // The trigger may return before tar has started. Reading the states without this wait could
    // catch the window while it is still idle.
    ASSERT_TRUE(waitFor([] { return CBackup::m_nTarRunning != 0; }));
    ItemStates busy = states(*window);
    EXPECT_FALSE(busy.build);
    EXPECT_FALSE(busy.restore);
    EXPECT_FALSE(busy.addFiles);
    EXPECT_TRUE(busy.stop);
    EXPECT_FALSE(busy.menuBuild);
    EXPECT_TRUE(busy.menuStop);
    EXPECT_FALSE(busy.close);  // closed under its build, it would come back
    EXPECT_TRUE(window->isProgressRunning());
    // Stop is enabled while a build runs even with nothing selected.
    selectRows(*window, {});
    // Stop belongs to the running build and not to the selection, so emptying the selection must
    // not take away the way to end it.
    EXPECT_TRUE(states(*window).menuStop);

    toolbarAction(*window, TII_Stop)->trigger();
    // Stop is a request. The status line and the archive folder are final once the queue is idle.
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window->statusText(), QStringLiteral("Terminated"));
    // The cut-off archive does not stay to pass for a whole one.
    EXPECT_TRUE(archivesOf(QStringLiteral("Big")).filter(QStringLiteral(".tgz")).isEmpty())
        << archivesOf(QStringLiteral("Big")).join(QLatin1Char(' ')).toStdString();
    // The selection was emptied during the build. Selecting the row again gives the same
    // conditions as the idle snapshot, so the two can be compared.
    selectRows(*window, {0});
    ItemStates after = states(*window);
    EXPECT_TRUE(after.build && after.addFiles);
    EXPECT_FALSE(after.stop || after.menuStop);
    EXPECT_FALSE(window->isProgressRunning());
}

TEST_F(MainWndTest, BuildShowsProgressAndTheItemsFollowItsEndWithoutAnyAction) {
    // Six files, the last of them part5.bin. The progress text and the log are checked for exactly
    // these numbers below.
    const QString folder = makeSlowFolder(QStringLiteral("Data"), 6, 1 << 20);
    saveBuildableBackup(QStringLiteral("Data"), folder);
    auto window = startWindow();
    selectRows(*window, {0});
    // Starts below any real value, so that even a first reading of 0 is taken with its text.
    int highest = -1;
    QString text;
    QObject::connect(window->scheduleTimers(), &QObject::destroyed, [] {});
    toolbarAction(*window, TII_Build)->trigger();
    // The condition also takes samples, because the progress text is empty once the build is over.
    // It keeps the text of the highest value seen: after readings of 0, 40 and then 0 at the end,
    // highest stays 40 and text is the one shown at 40.
    ASSERT_TRUE(waitFor([&] {
        if (window->progressValue() > highest) {
            highest = window->progressValue();
            text = window->progressText();
        }
        // Both must be 0. The tar counter alone is also 0 before tar has started, when the queue
        // may already be at work.
        return registry.m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0;
    }));
    // Gives updates queued at the very end of the build a chance to reach the items and the status
    // line.
    processEvents();
    EXPECT_GT(highest, 0);
    EXPECT_TRUE(text.contains(QStringLiteral(" of 6 files"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("elapsed"))) << text.toStdString();
    EXPECT_TRUE(window->statusText().endsWith(QStringLiteral("has succeeded"))) << window->statusText().toStdString();
    // One build of one backup leaves one archive. The list is filtered, so other files beside it
    // do not count.
    ASSERT_EQ(archivesOf(QStringLiteral("Data")).filter(QStringLiteral(".tgz")).size(), 1);
    // No stale Build or Stop once the queue has ended by itself.
    ItemStates after = states(*window);
    EXPECT_TRUE(after.build);
    EXPECT_FALSE(after.stop);
    EXPECT_TRUE(window->progressText().isEmpty());
    // The build's lines went to the drawer.
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral("part5.bin")));
}

TEST_F(MainWndTest, RestoreToAFolderRunsAfterTheWarningIsAnswered) {
    const QString folder = makeFolder(QStringLiteral("Notes"),
                                      {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("sub/b.txt"), "beta"}});
    saveBuildableBackup(QStringLiteral("Notes"), folder);
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(archivesOf(QStringLiteral("Notes")).filter(QStringLiteral(".tgz")).size(), 1);

    // A folder that is not empty: the restore warns first.
    const QString target = makeFolder(QStringLiteral("Target"), {{QStringLiteral("keep.txt"), "k"}});
    // The folder panel comes first and the warning second, and both are answered from these plans.
    // Index 1 is the second button, "Cancel".
    m_pAlerts->planPanelAnswer({target});
    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    window->restoreFromBackupToFolder();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    const COpenPanelRequest& panel = m_pAlerts->panels().first();
    EXPECT_EQ(panel.title, QStringLiteral("Choose folder where backup should be restored"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Choose"));
    // The restore needs exactly one folder as its target, so files and multiple selection are off,
    // while making a new folder in the panel is allowed.
    EXPECT_TRUE(!panel.canChooseFiles && panel.canChooseDirectories && !panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.canCreateDirectories);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().first().buttons, (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
    // "Cancel" must come before anything is unpacked, so not even the first file may be there.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Notes/a.txt")));

    m_pAlerts->planPanelAnswer({target});
    // The second run gets its own answers and differs from the first only in this one, so the
    // files found below are due to "Continue".
    m_pAlerts->planAlertAnswer(0);  // "Continue"
    window->restoreFromBackupToFolder();
    ASSERT_TRUE(waitIdle());
    // The archive holds paths that begin with the name of the folder backed up, so a.txt arrives
    // as Target/Notes/a.txt and not directly in Target.
    EXPECT_EQ(readFile(target + QStringLiteral("/Notes/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Notes/sub/b.txt")), QByteArray("beta"));
    // A restore adds to the target folder; what was there before stays.
    EXPECT_EQ(readFile(target + QStringLiteral("/keep.txt")), QByteArray("k"));
    // The result names how many files and where.
    EXPECT_EQ(window->statusText(), QStringLiteral("Restored 2 files to ~/Target"));
}

TEST_F(MainWndTest, VerifyReportsOnTheStatusLineAndADamagedArchiveIsNotRestored) {
    const QString folder = makeFolder(QStringLiteral("Sealed"), {{QStringLiteral("a.txt"), "alpha"}});
    saveBuildableBackup(QStringLiteral("Sealed"), folder);
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    const QStringList archives = archivesOf(QStringLiteral("Sealed")).filter(QStringLiteral(".tgz"));
    ASSERT_EQ(archives.size(), 1);

    QAction* verify = toolbarAction(*window, TII_Verify);
    ASSERT_NE(verify, nullptr);
    verify->trigger();
    // The verification goes on after the trigger returns, so the test waits for its closing line
    // and then checks the exact wording.
    ASSERT_TRUE(waitFor([&] { return window->statusText().startsWith(QStringLiteral("Verification of backup")); }));
    EXPECT_EQ(window->statusText(), QStringLiteral("Verification of backup \"Sealed\": 1 archive: 1 ok"));
    EXPECT_TRUE(window->logDrawerController->text().contains(
        QStringLiteral("Archive \"%1\" of backup \"Sealed\": ok").arg(archives.first())));

    // One byte changed: the archive is no longer what the build wrote.
    const QString path = homePath(QStringLiteral("Archives/Sealed/") + archives.first());
    QByteArray bytes = readFile(path);
    // Exclusive-or with a value other than 0 changes the byte whatever it was, for example 0x00 to
    // 0x5a and 0x5a to 0x00. The length stays the same, so the damage cannot be found from the
    // file size.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    // writeFile() takes a path relative to HOME, while readFile() above was given the full path of
    // the same file.
    writeFile(QStringLiteral("Archives/Sealed/") + archives.first(), bytes);
    window->verifyBackup();
    ASSERT_TRUE(waitFor([&] { return window->statusText().contains(QStringLiteral("damaged or missing")); }));

    // The source now differs from what the archive holds. A restore that went ahead in spite of
    // the damage would bring "alpha" back and be caught by the last check.
    writeFile(QStringLiteral("Sealed/a.txt"), "changed");
    m_pAlerts->planAlertAnswer(0);  // "Continue" to the warning before a restore
    window->restoreFromBackupToOriginal();
    ASSERT_TRUE(waitIdle());
    const QString damaged =
        QStringLiteral("The archive \"%1\" is damaged: it is not the file that was written at the build.")
            .arg(archives.first());
    EXPECT_TRUE(window->logDrawerController->text().contains(damaged)) << window->statusText().toStdString();
    ASSERT_FALSE(m_pAlerts->alerts().isEmpty());
    // The warning before the restore is recorded as well, so the error is looked for at the end of
    // the list.
    EXPECT_EQ(m_pAlerts->alerts().last().style, CAlertRequest::Critical);
    EXPECT_EQ(m_pAlerts->alerts().last().message, damaged);
    EXPECT_EQ(readFile(folder + QStringLiteral("/a.txt")), QByteArray("changed"));
}

TEST_F(MainWndTest, ToolbarMenuItemReadsShowToolbarAfterHiding) {
    auto window = startWindow();
    QAction* item = window->menuItemWithTag(MainWndController::tagHideShowToolbar);
    // Brings the item's text up to date before the first look. After the triggers below no such
    // call is made: the item has to follow the toolbar by itself.
    window->updateAllWindows();
    EXPECT_EQ(item->text(), QStringLiteral("Hide Toolbar"));
    item->trigger();
    EXPECT_TRUE(window->toolbarController()->toolbar()->isHidden());
    EXPECT_EQ(item->text(), QStringLiteral("Show Toolbar"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_FALSE(window->toolbarController()->toolbar()->isHidden());
    EXPECT_EQ(item->text(), QStringLiteral("Hide Toolbar"));
}

TEST_F(MainWndTest, LogDrawerTogglesAppendsAndClearsWithoutTouchingTheFile) {
    auto window = startWindow();
    QDockWidget* drawer = window->logDrawer();
    ASSERT_TRUE(drawer);
    EXPECT_TRUE(drawer->isHidden());
    toolbarAction(*window, TII_ToggleLog)->trigger();
    EXPECT_FALSE(drawer->isHidden());
    EXPECT_EQ(window->dockWidgetArea(drawer), Qt::BottomDockWidgetArea);

    // No events are processed between the lines, so they reach the drawer as one burst, as from a
    // tar that writes quickly.
    for (int i = 0; i < 2000; ++i)
        window->appendLog(QStringLiteral("line %1\n").arg(i), false);
    window->appendLog(QString(), true);  // nothing
    processEvents();
    QPlainTextEdit* view = window->logDrawerController->logView();
    // The first lines are still there after 2000 more, so a limit on the drawer's length must not
    // be set below that.
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral("line 0\nline 1\n")));
    EXPECT_TRUE(window->logDrawerController->text().endsWith(QStringLiteral("line 1999\n")));
    // The burst scrolled to its end.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    renderToPng(window.get(), QStringLiteral("main-window-log"));

    // The file as it stands before the clearing. Comparing the whole text later shows that the
    // button removes nothing from it and adds nothing either.
    const QString before = sessionLog();
    EXPECT_TRUE(before.contains(QStringLiteral("line 1999\n")));
    window->logDrawerController->clearLogViewButton()->click();
    EXPECT_TRUE(window->logDrawerController->text().isEmpty());
    EXPECT_EQ(sessionLog(), before);

    window->toggleLog();
    EXPECT_TRUE(drawer->isHidden());
}

TEST_F(MainWndTest, StatusLinesGoToTheLogWhenAskedOrAtDetailLevelTwo) {
    auto window = startWindow();
    // Three calls cover the rule: not asked at the starting detail level gives the status line
    // alone, asked gives a log line too, and not asked at level 2 gives a log line all the same.
    window->showInfoStatus(QStringLiteral("quiet line"), false);
    window->showInfoStatus(QStringLiteral("logged line"), true);
    EXPECT_EQ(window->statusText(), QStringLiteral("logged line"));
    registry.m_nLogDetailsLevel = 2;
    window->showInfoStatus(QStringLiteral("level two line"), false);
    const QString drawer = window->logDrawerController->text();
    // Searched without the ": " that stands before logged texts, so the quiet line would be found
    // in any form.
    EXPECT_FALSE(drawer.contains(QStringLiteral("quiet line")));
    EXPECT_TRUE(drawer.contains(QStringLiteral(": logged line\n")));
    EXPECT_TRUE(drawer.contains(QStringLiteral(": level two line\n")));
    // "Ready" comes back once nothing runs.
    window->scheduleTimers()->readyEvent();
    EXPECT_EQ(window->statusText(), QStringLiteral("Ready"));
}

TEST_F(MainWndTest, CloseSequenceWithTheAgentOffRemovesItsLoginItemsLaunchesNothingAndRunsOnce) {
    // Must be on disk before the window starts, since the start-up reads it into the registry. The
    // check after the start makes sure that it took effect.
    writePreferences({{QStringLiteral("UseAgent"), false}});
    CPreferencesDomain loginWindow(QStringLiteral("loginwindow"));
    // Two entries end in the agent's bundle name but lie in different folders, and one belongs to
    // another program. The agent's entries go by name wherever they point, so 3 entries become 1
    // and /opt/Other.app stays.
    loginWindow.setValue(
        QStringLiteral("AutoLaunchedApplicationDictionary"),
        QVariantList{QVariantMap{{QStringLiteral("Path"), QStringLiteral("/old/place/VelmoraKastellAgent.app")}},
                     QVariantMap{{QStringLiteral("Path"), QStringLiteral("/opt/Other.app")}},
                     QVariantMap{{QStringLiteral("Path"), QStringLiteral("/x/VelmoraKastellAgent.app")}}});
    ASSERT_TRUE(loginWindow.synchronize());
    writeFile(QStringLiteral(".config/autostart/VelmoraKastellAgent.desktop"), "[Desktop Entry]\n");

    auto window = startWindow();
    ASSERT_FALSE(registry.m_bUseAgent);
    // A bundle whose agent records any launch.
    const QString bundle = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    const QString agent = bundle + QStringLiteral("/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS");
    QDir().mkpath(agent);
    // Puts a program that records its launch in the agent's place inside the bundle. If the close
    // sequence launched the agent by mistake, the record file would show it.
    QFile::copy(QStringLiteral(VK_FAKEAPP), agent + QStringLiteral("/VelmoraKastellAgent"));
    QFile::setPermissions(agent + QStringLiteral("/VelmoraKastellAgent"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A child process inherits the environment, so this must be set before close() and is removed
    // after the last request to quit.
    qputenv("VK_FAKEAPP_RECORD", QFile::encodeName(homePath(QStringLiteral("agent-launches.txt"))));
    registry.setAppFullPath(bundle);
    // Gives the close sequence a new backup to save. Its .bif file is looked for below.
    CObjPointer<CBackup> changed = registry.addNewBackup(QStringLiteral("Unsaved"));

    window->close();
    EXPECT_TRUE(window->hasClosed());
    // The application then quits: the same sequence is asked for again.
    window->windowWillClose();
    // The third request, after close() and windowWillClose(). The sequence must run once whichever
    // path asks first, hence exactly one "Exit" in the log.
    window->quit();
    qunsetenv("VK_FAKEAPP_RECORD");

    EXPECT_EQ(sessionLog().count(QStringLiteral(": Exit")), 1);
    // "Exit" is the very last text, so nothing may be logged after it. The log is closed at that
    // point, which the null pointer shows.
    EXPECT_TRUE(sessionLog().endsWith(QStringLiteral(": Exit")));
    EXPECT_FALSE(registry.m_pLogFile);
    EXPECT_TRUE(QFileInfo::exists(CBackupContainer::getBackupsPath() + QStringLiteral("/Unsaved.bif")));
    // A new domain object is used, so the list is read afresh and not from the one the test filled
    // above.
    const QVariantList items = CPreferencesDomain(QStringLiteral("loginwindow"))
                                   .copyValue(QStringLiteral("AutoLaunchedApplicationDictionary"))
                                   .toList();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().toMap().value(QStringLiteral("Path")).toString(), QStringLiteral("/opt/Other.app"));
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral(".config/autostart/VelmoraKastellAgent.desktop"))));
    // A launch has executed the agent's program by the time it returns, and
    // the agent records its start before it ends: no agent running and no
    // record means none was launched.
    EXPECT_TRUE(processesRunning(agent + QStringLiteral("/VelmoraKastellAgent"), homePath()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("agent-launches.txt"))));
    // The preferences were saved, the bundle path with them.
    EXPECT_EQ(
        CPreferencesDomain(CBackupContainer::getApplicationID()).copyValue(QStringLiteral("AppFullPath")).toString(),
        bundle);
}

// No UseAgent preference is written here, so this also covers the default, which is on.
TEST_F(MainWndTest, CloseSequenceWithTheAgentOnInstallsAndLaunchesIt) {
    auto window = startWindow();
    const QString bundle = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    const QString agent = bundle + QStringLiteral("/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS");
    QDir().mkpath(agent);
    QFile::copy(QStringLiteral(VK_FAKEAPP), agent + QStringLiteral("/VelmoraKastellAgent"));
    QFile::setPermissions(agent + QStringLiteral("/VelmoraKastellAgent"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString record = homePath(QStringLiteral("agent-launches.txt"));
    qputenv("VK_FAKEAPP_RECORD", QFile::encodeName(record));
    qputenv("VK_FAKEAPP_SECONDS", "0");
    registry.setAppFullPath(bundle);
    window->close();
    // The launched program got its own copy of the environment when it started, so the variables
    // can go as soon as close() returns and do not reach later tests.
    qunsetenv("VK_FAKEAPP_RECORD");
    qunsetenv("VK_FAKEAPP_SECONDS");
    // The record is written by another process, at a time this one does not control, so the file
    // has to be waited for.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(record); }, 10000));
    const QVariantList items = CPreferencesDomain(QStringLiteral("loginwindow"))
                                   .copyValue(QStringLiteral("AutoLaunchedApplicationDictionary"))
                                   .toList();
    ASSERT_EQ(items.size(), 1);
    // The login item names the agent's .app folder, not the program file inside it.
    EXPECT_EQ(items.first().toMap().value(QStringLiteral("Path")).toString(),
              bundle + QStringLiteral("/Contents/Resources/VelmoraKastellAgent.app"));
}

TEST_F(MainWndTest, ClosingWhileABuildRunsStopsItBeforeSaving) {
    const QString folder = makeSlowFolder(QStringLiteral("Big"));
    saveBuildableBackup(QStringLiteral("Big"), folder);
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    // The question at closing depends on a build that is really running, so tar must have started
    // first.
    ASSERT_TRUE(waitFor([] { return CBackup::m_nTarRunning != 0; }));
    // Without a tray the user is asked first, and chooses "Quit".
    ITrayController::setTrayAvailableForTesting(0);
    // With no tray the window cannot go on in the background, so it asks. Index 1 is the button
    // that quits.
    m_pAlerts->planAlertAnswer(1);
    window->close();
    // The setting is static and would otherwise carry over into the tests that follow.
    ITrayController::setTrayAvailableForTesting(-1);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().first().title, QStringLiteral("A backup is being built. Quit and stop it?"));
    // Read straight after close(), with no wait: the build has to be stopped before close()
    // returns, or the save and the end of the log could overlap with it.
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_TRUE(archivesOf(QStringLiteral("Big")).filter(QStringLiteral(".tgz")).isEmpty());
    EXPECT_TRUE(sessionLog().endsWith(QStringLiteral(": Exit")));
}

TEST_F(MainWndTest, MountChangesRefreshTheBrowserAndTheSettings) {
    saveBackupOf(QStringLiteral("Shown"), {});
    auto window = startWindow();
    selectRows(*window, {0});
    int reloads = 0;
    // The signal that the browser sends when its selection changes serves as the sign that it was
    // refreshed.
    QObject::connect(window->contentViewController, &IBContentViewController::selectionChanged, [&] { ++reloads; });
    // The signal is sent by hand instead of mounting anything. Sender and receivers live in one
    // thread, so the refresh has run when emit returns.
    emit window->mountWatcher()->mountsChanged();
    // At least one, because a refresh may announce itself more than once. What matters is that it
    // happened and that the same backup is still shown.
    EXPECT_GE(reloads, 1);
    EXPECT_EQ(window->getViewIBackup(), registry.findBackup(QStringLiteral("Shown"))->m_pIBackup);
}

TEST_F(MainWndTest, HiddenApplicationTellsTheDesktopHowItsBuildEnded) {
    const QString folder = makeFolder(QStringLiteral("Small"), {{QStringLiteral("a"), "a"}});
    saveBuildableBackup(QStringLiteral("Small"), folder);
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("-hide")});
    ASSERT_TRUE(window->isHidden());
    // A hidden window still has its list, so a row can be selected and built as usual.
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    ITrayController* tray = window->trayController();
    // One build gives one notification, not one for each archive or status line.
    EXPECT_EQ(tray->notificationCount(), 1);
    EXPECT_EQ(tray->lastNotificationTitle(), QStringLiteral("Backup built"));
    EXPECT_TRUE(tray->lastNotificationText().startsWith(QStringLiteral("Building of backup archive")));
    EXPECT_TRUE(tray->toolTip().contains(QStringLiteral("has succeeded")));
    // A build that does not start is a failed one for the desktop.
    registry.findBackup(QStringLiteral("Small"))->m_aItems.front()->setIncludeByUser(false);
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    // The count goes on from the first build: 1 for the success and 1 for the failure.
    EXPECT_EQ(tray->notificationCount(), 2);
    EXPECT_EQ(tray->lastNotificationTitle(), QStringLiteral("Backup failed"));
    EXPECT_EQ(tray->lastNotificationText(), QStringLiteral("Failed to start building of backup \"Small\"."));
    // Shown again, the window stops notifying.
    window->showApplication();
    EXPECT_FALSE(tray->isShown());
}

// Receives the URLs the window hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by the name "open", so it must stay a slot under that name.
    // That is also why the class has Q_OBJECT and the file includes its .moc at the end.
    void open(const QUrl& url) { m_aUrls.append(url); }

public:
    QList<QUrl> m_aUrls;
};

TEST_F(MainWndTest, ProductSiteAndFeedbackGoThroughTheDesktopsUrlHandler) {
    // Lives on the stack of the test while the handlers point to it, so they must be unset before
    // the test returns.
    UrlRecorder recorder;
    // Handlers are kept for each scheme: https serves the product site and mailto the feedback.
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    auto window = startWindow();
    const QString bundle = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    // The window reads the addresses from the bundle's Info.plist. The mail address ends with an
    // open bracket, and the window adds CFBundleVersion and the closing one: "(" becomes "(2.5)".
    ASSERT_TRUE(CPropertyList::writeFile(
        bundle + QStringLiteral("/Contents/Info.plist"),
        QVariantMap{
            {QStringLiteral("QVProductSiteURL"), QStringLiteral("https://kastell.invalid/")},
            {QStringLiteral("QVFeedbackMailURL"), QStringLiteral("mailto:team@kastell.invalid?subject=Kastell%20(")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("2.5")}}));
    registry.setAppFullPath(bundle);
    window->goToProductSite();
    window->sendFeedback();
    ASSERT_EQ(recorder.m_aUrls.size(), 2);
    EXPECT_EQ(recorder.m_aUrls[0], QUrl(QStringLiteral("https://kastell.invalid/")));
    // Compared in fully encoded form, so that the space stays visible as %20.
    EXPECT_EQ(recorder.m_aUrls[1].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:team@kastell.invalid?subject=Kastell%20(2.5)"));

    // Without the Info keys nothing is opened.
    ASSERT_TRUE(CPropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), QVariantMap{}));
    // The file is still a valid property list but has no keys, so both calls do nothing and the
    // count stays at 2.
    window->goToProductSite();
    window->sendFeedback();
    EXPECT_EQ(recorder.m_aUrls.size(), 2);
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

}  // namespace

// Where the user put the splitters and the browser's columns comes back at
// the next start.
TEST_F(MainWndTest, SplittersAndColumnWidthsAreRestoredAtTheNextStart) {
    saveBackupOf(QStringLiteral("Docs"), {makeFolder(QStringLiteral("Docs"), {{QStringLiteral("a.txt"), "a"}})});
    // Declared outside the inner block, because they carry the first window's measures over to the
    // second one.
    QList<int> mainSizes, detailSizes;
    QList<int> widths;
    {
        // The block ends the first window completely before the next start, as if the program had
        // been quit and opened again.
        auto window = startWindow();
        ASSERT_TRUE(window);
        window->resize(1000, 700);
        // The sizes are settled by the layout of a visible window, so the window is shown and its
        // events processed before anything is moved.
        window->show();
        processEvents();
        auto* main = window->findChild<QSplitter*>(QStringLiteral("mainSplitter"));
        auto* detail = window->findChild<QSplitter*>(QStringLiteral("detailSplitter"));
        auto* tree = window->findChild<QTreeView*>(QStringLiteral("contentOutline"));
        ASSERT_TRUE(main && detail && tree);
        // A splitter fits the numbers it is given to the room it has, and its handle takes some of
        // it. The sizes are therefore read back below and those are compared, not 330 and 670.
        main->setSizes({330, 670});
        detail->setSizes({250, 400});
        tree->header()->resizeSection(0, 311);
        tree->header()->resizeSection(2, 177);
        processEvents();
        mainSizes = main->sizes();
        detailSizes = detail->sizes();
        for (int column = 0; column < tree->header()->count(); ++column)
            widths.append(tree->header()->sectionSize(column));
        // Makes sure that the column really took the width. If it had not, the comparison at the
        // end could pass with default widths.
        ASSERT_EQ(widths.at(0), 311);
        // The arrangement is saved by the close sequence, so destroying the window without close()
        // would not be the same test.
        window->close();
        ASSERT_TRUE(window->hasClosed());
    }
    auto again = startWindow();
    ASSERT_TRUE(again);
    again->show();
    processEvents();
    EXPECT_EQ(again->size(), QSize(1000, 700));
    EXPECT_EQ(again->findChild<QSplitter*>(QStringLiteral("mainSplitter"))->sizes(), mainSizes);
    EXPECT_EQ(again->findChild<QSplitter*>(QStringLiteral("detailSplitter"))->sizes(), detailSizes);
    auto* tree = again->findChild<QTreeView*>(QStringLiteral("contentOutline"));
    QList<int> restored;
    for (int column = 0; column < tree->header()->count(); ++column)
        restored.append(tree->header()->sectionSize(column));
    // All columns are compared, also those not touched, so a restore that shifts widths by one
    // column is noticed.
    EXPECT_EQ(restored, widths);
    again->close();
}

#include "MainWndTest.moc"

// ---- The window beside the other programs on the same backups ------------

namespace {

// Adds a second process to the fixture: the kastell program, or a holder of a backup's lock, works
// in the same HOME as the window. The window has to notice this from the files, since the two
// share no memory.
class OtherProgramsTest : public MainWndTest {
protected:
    // kastell in this HOME; answers its exit status (its process id in *pid).
    int kastell(const QStringList& args, qint64* pid = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same HOME as the window's, so both programs see the same backups and the real user's
        // are left alone.
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KASTELL), args);
        // Should the program read its input, it gets the end of file at once instead of waiting
        // for an answer that does not come.
        p.closeWriteChannel();
        // The id has to be taken while the process is there: once it has finished, QProcess
        // answers 0.
        if (pid)
            *pid = p.processId();
        // This wait does not run the event loop, so the window cannot react until the test
        // processes events again, usually in the next waitFor().
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.exitCode();
    }
    static CBackup::SaveConflictAnswer answerOf(int button) {
        return button == 1 ? CBackup::takeSaved : CBackup::keepMine;
    }
};

// kastell changes a backup the window shows: the window loads it again in
// place (still selected) and its next save keeps the change.
TEST_F(OtherProgramsTest, AChangeByKastellShowsWithoutARestartAndTheNextSaveKeepsIt) {
    saveBackupOf(QStringLiteral("Docs"), {makeFolder(QStringLiteral("Data"), {{QStringLiteral("a.txt"), "a"}})});
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("--show"), QStringLiteral("Docs")});
    // The pointer is kept to show later that the registry still has the same object, that is, that
    // the change was loaded into it and did not replace it.
    CObjPointer<CBackup> docs = registry.findBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(docs);
    ASSERT_EQ(docs->m_nMethod, methodFull);
    kastell({QStringLiteral("set"), QStringLiteral("Docs"), QStringLiteral("--method"), QStringLiteral("versions")});
    ASSERT_TRUE(waitFor([&] { return docs->m_nMethod == methodVersions; }, 10000))
        << "never loaded again: modified " << docs->m_bModified << " changed " << docs->isInfoFileChangedOnDisk()
        << " known " << docs->m_pInfoFileStamp.m_bKnown << " " << docs->m_pInfoFileStamp.m_sPath.toStdString();
    EXPECT_EQ(registry.findBackup(QStringLiteral("Docs")), docs);
    EXPECT_EQ(selectedRows(*window), QList<int>{0});
    EXPECT_EQ(window->getViewIBackup(), docs->m_pIBackup);
    // Loading from disk is not a change by the user. If it counted as one, the next save would
    // look like a conflict.
    EXPECT_FALSE(docs->m_bModified);

    // A backup made by kastell joins the list.
    kastell(
        {QStringLiteral("new"), QStringLiteral("--name"), QStringLiteral("Mail"), homePath(QStringLiteral("Data"))});
    ASSERT_TRUE(waitFor([&] { return listedNames(*window).size() == 2; }, 10000));
    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("Docs"), QStringLiteral("Mail")}));

    // A change here after the one by kastell was loaded. The save must then write both, without a
    // question.
    docs->setExcludePattern(QStringLiteral("*.tmp"));
    ASSERT_TRUE(registry.saveAllBackups());
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    // A second object loaded from the file shows what was really written, independent of what the
    // registry holds in memory.
    CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
    ASSERT_TRUE(saved->load(docs->makeBifFileName(CBackupContainer::getBackupsPath()), false));
    EXPECT_EQ(saved->m_nMethod, methodVersions);
    EXPECT_EQ(saved->m_sExcludePattern, QStringLiteral("*.tmp"));
}

// A backup changed here and by kastell: it is not loaded over the change
// made here; saving asks who wins, naming kastell, and does what the
// answer says.
TEST_F(OtherProgramsTest, AChangeHereAndByKastellAsksAtSaveAndEachAnswerDoesWhatItSays) {
    for (const int button : {0, 1}) {
        SCOPED_TRACE(button == 0 ? "Keep my changes" : "Load the saved backup");
        // Both rounds use the same backup name, so the registry and the recorded alerts are
        // emptied and "Docs" is saved anew with its defaults.
        registry.removeAllBackups();
        m_pAlerts->clear();
        saveBackupOf(QStringLiteral("Docs"), {});
        auto window =
            startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("--show"), QStringLiteral("Docs")});
        CObjPointer<CBackup> docs = registry.findBackup(QStringLiteral("Docs"));
        ASSERT_TRUE(docs);
        // The change made here must exist before kastell writes, or the window would just load the
        // new file as in the test above.
        docs->setExcludePattern(QStringLiteral("mine"));
        ASSERT_TRUE(docs->m_bModified);
        // Set up before kastell runs, so that the watcher's signal cannot be missed.
        QSignalSpy seen(window->backupsWatcher(), &IBackupsWatcher::changedOnDisk);
        qint64 pid = 0;
        kastell(
            {QStringLiteral("set"), QStringLiteral("Docs"), QStringLiteral("--method"), QStringLiteral("incremental")},
            &pid);
        // The window has seen the change and kept its own.
        ASSERT_TRUE(waitFor([&] { return docs->isInfoFileChangedOnDisk(); }, 10000));
        // The check before this one just compares the file with its known stamp. The signal shows
        // that the window's watcher has noticed it too, so the values below were kept and not
        // merely not yet loaded.
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 10000));
        processEvents();
        EXPECT_EQ(docs->m_nMethod, methodFull);
        EXPECT_EQ(docs->m_sExcludePattern, QStringLiteral("mine"));

        m_pAlerts->planAlertAnswer(button);
        // Saves what is selected, which is "Docs" because of the "--show" argument.
        registry.saveSelectedBackups();
        ASSERT_EQ(m_pAlerts->alerts().size(), 1);
        const CAlertRequest& asked = m_pAlerts->alerts().first();
        EXPECT_EQ(asked.buttons,
                  (QStringList{QStringLiteral("Keep my changes"), QStringLiteral("Load the saved backup")}));
        EXPECT_TRUE(asked.title.contains(QStringLiteral("kastell (process %1)").arg(pid)))
            << asked.title.toStdString() << " / " << pid;
        // Either answer settles the conflict, so nothing is left to save afterwards.
        EXPECT_FALSE(docs->m_bModified);

        CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
        ASSERT_TRUE(saved->load(docs->makeBifFileName(CBackupContainer::getBackupsPath()), false));
        // Answer 0 keeps the values from here, the full method and "mine". Answer 1 takes the file
        // as kastell wrote it: incremental, with an empty pattern, because kastell never saw
        // "mine". The two changes are not merged.
        const CBMethodType method = button == 0 ? methodFull : methodIncremental;
        const QString pattern = button == 0 ? QStringLiteral("mine") : QString();
        EXPECT_EQ(saved->m_nMethod, method);
        EXPECT_EQ(saved->m_sExcludePattern, pattern);
        // The object in memory has to agree with the file, otherwise a later save would undo the
        // answer.
        EXPECT_EQ(docs->m_nMethod, method);
        EXPECT_EQ(docs->m_sExcludePattern, pattern);
        // Runs the close sequence for this round's window before the next round empties the
        // registry under it.
        window->windowWillClose();
    }
}

// A backup that another program builds (here a process holding its lock)
// shows as busy, and the window does not build it.
TEST_F(OtherProgramsTest, ABackupBusyInAnotherProgramShowsAndIsNotBuilt) {
    const QString folder = makeFolder(QStringLiteral("Data"), {{QStringLiteral("a.txt"), "a"}});
    saveBuildableBackup(QStringLiteral("Docs"), folder);
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("--show"), QStringLiteral("Docs")});
    // Another process takes the lock, so the window meets the same situation as with a real build
    // elsewhere, including a foreign process id.
    OtherProgramLock holder(CBackupLock::lockPath(QStringLiteral("Docs")));
    ASSERT_TRUE(holder.isHeld());
    // True means that the set of busy backups has changed, not that one is busy: the call after
    // the release also gives true, with an empty list.
    ASSERT_TRUE(window->backupsWatcher()->pollBusy());
    // The result is handed to the list by the test itself, so the row is up to date without
    // waiting for the next regular poll.
    window->backupsViewController->setBusyBackups(window->backupsWatcher()->busy());
    const QString busy =
        QStringLiteral("Backup \"Docs\" is busy in another program (process %1)").arg(holder.processId());
    const QModelIndex row = window->backupsViewController->model()->index(0, CBackupsListModel::colBackups);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), busy);
    // The same sentence is given to screen readers, while the displayed name stays as it was, so
    // code that reads the name from the row still gets "Docs".
    EXPECT_EQ(row.data(Qt::AccessibleDescriptionRole).toString(), busy);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("Docs"));
    renderToPng(window.get(), QStringLiteral("busy-backup"));

    toolbarAction(*window, TII_Build)->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(archivesOf(QStringLiteral("Docs")).isEmpty())
        << archivesOf(QStringLiteral("Docs")).join(QLatin1Char(' ')).toStdString();
    // The refusal explains itself with the same words as the tooltip, naming the process that
    // holds the lock.
    EXPECT_EQ(window->statusText(), busy);

    holder.release();
    EXPECT_TRUE(window->backupsWatcher()->pollBusy());
    EXPECT_TRUE(window->backupsWatcher()->busy().isEmpty());
    // Nothing but the lock has changed since the refused attempt, so an archive now shows that the
    // lock alone had stopped it.
    toolbarAction(*window, TII_Build)->trigger();
    ASSERT_TRUE(waitIdle());
    const QStringList files = archivesOf(QStringLiteral("Docs"));
    // Counts by CBackup's own rule for archive names, since a build may leave other files in the
    // same folder.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const QString& f) { return CBackup::isArchiveFileName(f); }),
              1)
        << files.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

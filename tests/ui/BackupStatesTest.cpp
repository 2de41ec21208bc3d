// The backups list's state at a glance: each row's last result (kept
// across a restart), the overdue mark and the next build (also in the
// settings panel), closing the window while a build runs, the keyboard and
// screen-reader view of the list and the status line, and the desktop
// notifications of failures on a private session bus.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "PrivateSessionBus.h"
#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "platform/CScriptedAlerts.h"
#include "registry/CBackupStates.h"
#include "ui/CBackupGlance.h"
#include "ui/CBackupItemsModel.h"
#include "ui/CBackupsListModel.h"
#include "ui/IBContentViewController.h"
#include "ui/IBViewController.h"
#include "ui/ILogDrawerController.h"
#include "ui/ITrayController.h"

namespace {

// Works on backups saved to disk before startWindow reads them, then looks at the list through its
// model's roles, as the view and a screen reader would. saveBuildableBackup prepares the files;
// rowOf and shown read a row back.
class BackupStatesTest : public UiTest {
protected:
    // The tray override is static and would reach the next test; -1 takes back the 0 or 1 a test
    // has set.
    void TearDown() override {
        ITrayController::setTrayAvailableForTesting(-1);
        UiTest::TearDown();
    }

    // A saved backup of folder whose archives go to HOME/Archives; with
    // nothing included its builds fail to start.
    CObjPointer<CBackup> saveBuildableBackup(const QString& name, const QString& folder, bool included = true) {
        CObjPointer<CBackup> backup(new CBackup(name));
        backup->addItemFromDisk(folder);
        // The folder stays in the backup as its one item but is switched off, so there is an item
        // and still nothing to pack.
        if (!included)
            backup->m_aItems.front()->setIncludeByUser(false);
        backup->setDestPath(homePath(QStringLiteral("Archives")));
        QDir().mkpath(homePath(QStringLiteral("Archives")));
        // The window gets its backups from the saved files, so a test that changes the returned
        // object has to save it again before startWindow.
        backup->save();
        return backup;
    }

    static QTableView* list(MainWndController& window) {
        return window.findChild<QTableView*>(QStringLiteral("backupsView"));
    }

    // Compares the displayed text of column 0 row by row and takes the first match; an unknown
    // name gives an invalid index, whose data() is empty. The index is not persistent, so tests
    // ask again after the list has changed.
    static QModelIndex rowOf(MainWndController& window, const QString& name) {
        QAbstractItemModel* model = list(window)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name)
                return model->index(row, 0);
        }
        return {};
    }

    // Which status a row shows, as its text and its value.
    struct Shown {
        QString line;
        int status;
        QString description;
    };
    // For a name without a row the texts are empty and the status is 0, so a missing row fails a
    // comparison of texts.
    static Shown shown(MainWndController& window, const QString& name) {
        const QModelIndex row = rowOf(window, name);
        return {row.data(CBackupsListModel::StatusLineRole).toString(), row.data(CBackupsListModel::StatusRole).toInt(),
                row.data(Qt::AccessibleDescriptionRole).toString()};
    }
};

// Good and Bad get their result from a real build, Warned from a reported outcome, and New gets
// none; the same table is then checked against the first window and against one started anew from
// the files.
TEST_F(BackupStatesTest, EachRowShowsItsLastResultAndKeepsItAcrossARestart) {
    saveBuildableBackup(QStringLiteral("Good"), makeFolder(QStringLiteral("good"), {{QStringLiteral("a"), "a"}}));
    saveBuildableBackup(QStringLiteral("Bad"), makeFolder(QStringLiteral("bad"), {{QStringLiteral("b"), "b"}}), false);
    saveBuildableBackup(QStringLiteral("Warned"), makeFolder(QStringLiteral("warned"), {{QStringLiteral("c"), "c"}}));
    saveBuildableBackup(QStringLiteral("New"), makeFolder(QStringLiteral("new"), {{QStringLiteral("d"), "d"}}));
    auto window = startWindow();
    EXPECT_EQ(shown(*window, QStringLiteral("Good")).line, QStringLiteral("Never built"));

    selectRows(*window, {rowOf(*window, QStringLiteral("Bad")).row(), rowOf(*window, QStringLiteral("Good")).row()});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    // A build that ended with warnings, as the queue reports it.
    registry.m_pTaskBackup = registry.findBackup(QStringLiteral("Warned")).get();
    // The arguments do not say which backup is meant, so m_pTaskBackup must point at it during the
    // call. It is cleared afterwards, as the raw pointer could outlive the backup once the list is
    // emptied.
    window->showOutcome(QStringLiteral("Building of backup archive \"x\" has completed with warnings or errors..."),
                        {CTaskOutcome::opBuild, CTaskOutcome::warnings});
    registry.m_pTaskBackup = nullptr;
    processEvents();

    const struct {
        const char* name;
        const char* line;
        CBackupGlance::Status status;
    } cases[] = {{"Good", "Succeeded", CBackupGlance::succeeded},
                 {"Bad", "Failed", CBackupGlance::failed},
                 {"Warned", "With warnings", CBackupGlance::withWarnings},
                 {"New", "Never built", CBackupGlance::neverBuilt}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "as built" : "after a restart");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const Shown row = shown(*window, QString::fromLatin1(c.name));
            EXPECT_EQ(row.line, QString::fromLatin1(c.line));
            EXPECT_EQ(row.status, int(c.status));
            // For Good the description must begin "Last result: Succeeded."; the tool tip must
            // hold the whole description too.
            EXPECT_TRUE(row.description.startsWith(QStringLiteral("Last result: %1.").arg(QLatin1String(c.line))))
                << row.description.toStdString();
            const QModelIndex index = rowOf(*window, QString::fromLatin1(c.name));
            EXPECT_TRUE(index.data(Qt::ToolTipRole).toString().contains(row.description));
            EXPECT_FALSE(index.data(CBackupsListModel::StatusImageRole).value<QIcon>().isNull());
        }
        // Must hold in both passes, so the time of the build has to be stored and not just the
        // result.
        EXPECT_TRUE(rowOf(*window, QStringLiteral("Good"))
                        .data(CBackupsListModel::DetailLineRole)
                        .toString()
                        .contains(QStringLiteral("(just now)")));
        // The next run starts afresh from the files.
        window->windowWillClose();
        // The window goes before the registry is emptied, so no view is left on backups that are
        // gone, and the emptied registry makes startWindow read them from disk.
        window.reset();
        registry.removeAllBackups();
        window = startWindow();
    }
}

TEST_F(BackupStatesTest, ARunningBuildShowsBuildingInItsRow) {
    saveBuildableBackup(QStringLiteral("Big"), makeSlowFolder(QStringLiteral("big")));
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitFor([] { return CBackup::m_nTarRunning != 0; }));
    processEvents();
    EXPECT_EQ(shown(*window, QStringLiteral("Big")).line, QStringLiteral("Building..."));
    window->stopAll();
    ASSERT_TRUE(waitIdle());
    // Stopped by the user: no result to keep.
    EXPECT_EQ(shown(*window, QStringLiteral("Big")).line, QStringLiteral("Never built"));
}

TEST_F(BackupStatesTest, OverdueMarkAndNextBuildInTheRowAndTheSettingsPanel) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = makeFolder(QStringLiteral("docs"), {{QStringLiteral("a"), "a"}});
    CObjPointer<CBackup> late = saveBuildableBackup(QStringLiteral("Late"), folder);
    late->m_bScheduled = true;
    late->m_nIntervalType = intervalWeekly;
    // Fifteen days without a build on a weekly plan leave at least two slots missed, whatever the
    // weekday and time.
    late->setLastBuiltDate(now.addDays(-15));
    late->save();
    // Daily, three hours from now, built a minute ago.
    const QDateTime slot = now.addSecs(3 * 3600);
    CObjPointer<CBackup> daily = saveBuildableBackup(QStringLiteral("Daily"), folder);
    daily->m_bScheduled = true;
    daily->m_nIntervalType = intervalDaily;
    daily->m_nTimeHH = qint16(slot.time().hour());
    daily->m_nTimeMM = qint16(slot.time().minute());
    // The slot before this one was 21 hours ago, and a build one minute old is later than that, so
    // nothing is overdue.
    daily->setLastBuiltDate(now.addSecs(-60));
    daily->save();
    auto window = startWindow();

    const QModelIndex lateRow = rowOf(*window, QStringLiteral("Late"));
    EXPECT_TRUE(lateRow.data(CBackupsListModel::OverdueRole).toBool());
    // The overdue mark is added to the last result and does not replace it. A backup with a build
    // date and no stored result reads as succeeded.
    EXPECT_EQ(lateRow.data(CBackupsListModel::StatusLineRole).toString(), QStringLiteral("Succeeded \u00b7 Overdue"));
    EXPECT_TRUE(lateRow.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Overdue")));
    EXPECT_TRUE(lateRow.data(CBackupsListModel::DetailLineRole).toString().contains(QStringLiteral("15 days ago")));

    const QModelIndex dailyRow = rowOf(*window, QStringLiteral("Daily"));
    EXPECT_FALSE(dailyRow.data(CBackupsListModel::OverdueRole).toBool());
    // The schedule holds hours and minutes, so the expected time drops the seconds of slot:
    // 15:40:25 becomes 15:40:00.
    const QDateTime next(slot.date(), QTime(slot.time().hour(), slot.time().minute()));
    const QString nextText = CBackupGlance::dayAndTime(next, now);
    EXPECT_TRUE(
        dailyRow.data(CBackupsListModel::DetailLineRole).toString().contains(QStringLiteral("Next: ") + nextText))
        << dailyRow.data(CBackupsListModel::DetailLineRole).toString().toStdString();
    EXPECT_TRUE(
        dailyRow.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Next build: ") + nextText));

    // The settings panel's schedule box follows the settings as they change.
    selectRows(*window, {dailyRow.row()});
    auto* line = window->findChild<QLabel*>(QStringLiteral("nextBuild"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Next build: ") + nextText);
    auto* minutes = window->findChild<QComboBox*>(QStringLiteral("atTheTimeMM"));
    // Thirty minutes on, wrapped within the hour, always differs from the old minute: 40 becomes
    // (40 + 30) % 60 = 10. At 12:40 the slot thus moves from 15:40 to 15:10, which still lies
    // ahead.
    const int other = (slot.time().minute() + 30) % 60;
    minutes->setCurrentIndex(minutes->findData(other));
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // emits it to reach the panel's handler.
    emit minutes->activated(minutes->currentIndex());
    QDateTime moved(slot.date(), QTime(slot.time().hour(), other));
    if (moved <= QDateTime::currentDateTime())
        moved = moved.addDays(1);
    EXPECT_EQ(line->text(), QStringLiteral("Next build: ") + CBackupGlance::dayAndTime(moved, now));
    // A screen reader reads the accessible name, so it has to follow the text after the change.
    EXPECT_EQ(line->accessibleName(), line->text());
    EXPECT_TRUE(rowOf(*window, QStringLiteral("Daily"))
                    .data(CBackupsListModel::DetailLineRole)
                    .toString()
                    .contains(CBackupGlance::dayAndTime(moved, now)));
}

// Closing the window while a build runs: with a tray the window hides and
// the build goes on to its end, its archive recorded, and then the
// application ends; without one the user is asked, "Keep Building" first.
TEST_F(BackupStatesTest, ClosingDuringABuildLetsTheBuildFinishInTheTray) {
    saveBuildableBackup(QStringLiteral("Big"), makeSlowFolder(QStringLiteral("big"), 6));
    ITrayController::setTrayAvailableForTesting(1);
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitFor([] { return CBackup::m_nTarRunning != 0; }));
    window->close();
    // close() has been turned into hiding plus a remembered wish to quit, and no question is
    // asked, since the build is not cut short.
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(window->hasClosed());
    EXPECT_TRUE(window->quitsWhenIdle());
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    // The tray icon tells how far it has got.
    EXPECT_TRUE(waitFor([&] {
        // The second condition ends the wait when the build was over before a tool tip with
        // progress could be seen, so a fast machine does not fail the test.
        return window->trayController()->toolTip().contains(QStringLiteral("Building \"Big\": ")) ||
               registry.m_nProcessingMode == 0;
    }));
    ASSERT_TRUE(waitIdle());
    const QStringList archives =
        QDir(homePath(QStringLiteral("Archives/Big"))).entryList({QStringLiteral("*.tgz")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    CObjPointer<CBackup> big = registry.findBackup(QStringLiteral("Big"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->m_aArchiveNames.size(), 1u);
    EXPECT_EQ(big->m_aArchiveNames.front(), archives.first());
    EXPECT_TRUE(big->m_pLastBuiltDate.isValid());
    // Then the application ends, as the user asked.
    EXPECT_TRUE(waitFor([&] { return window->hasClosed(); }, 5000));
}

TEST_F(BackupStatesTest, WithoutATrayClosingOrQuittingDuringABuildAsksFirst) {
    saveBuildableBackup(QStringLiteral("Big"), makeSlowFolder(QStringLiteral("big")));
    ITrayController::setTrayAvailableForTesting(0);
    auto window = startWindow();
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitFor([] { return CBackup::m_nTarRunning != 0; }));
    // The answer is planned first because the alert is answered inside close().
    m_pAlerts->planAlertAnswer(0);  // Keep Building
    window->close();
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    const CAlertRequest asked = m_pAlerts->alerts().first();
    EXPECT_EQ(asked.title, QStringLiteral("A backup is being built. Quit and stop it?"));
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Keep Building"), QStringLiteral("Quit")}));
    // Enter and Escape both pick button 0, so a careless key press keeps the build.
    EXPECT_EQ(asked.defaultButton, 0);
    EXPECT_EQ(asked.escapeButton, 0);
    EXPECT_EQ(asked.style, CAlertRequest::Warning);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->hasClosed());
    EXPECT_NE(CBackup::m_nTarRunning, 0);
    // Quit asks the same; "Quit" stops the build.
    m_pAlerts->planAlertAnswer(1);
    window->quitAsked();
    // alerts() keeps growing over the test, so 2 means one more question.
    EXPECT_EQ(m_pAlerts->alerts().size(), 2);
    EXPECT_TRUE(window->hasClosed());
    // Checked without waiting, so quitAsked has to return after tar has stopped.
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

TEST_F(BackupStatesTest, TabLeavesTheListAndScreenReadersReadWhatIsShown) {
    saveBackupOf(QStringLiteral("A"), {});
    saveBackupOf(QStringLiteral("B"), {});
    auto window = startWindow();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get(), 2000);
    QTableView* view = list(*window);
    // With tab navigation on, Tab would step from cell to cell and a keyboard user could not get
    // out of the list with it.
    EXPECT_FALSE(view->tabKeyNavigation());
    EXPECT_FALSE(window->contentViewController->view()->findChild<QTreeView*>()->tabKeyNavigation());
    view->setFocus(Qt::TabFocusReason);
    selectRows(*window, {0});
    // The window may not become active on some platforms, so the focus is asserted before the key
    // press whose effect depends on it.
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_FALSE(view->hasFocus());
    // The focus must have gone to another widget and not simply been lost.
    EXPECT_NE(QApplication::focusWidget(), nullptr);

    // The status line and the space line are read as shown.
    window->showInfoStatus(QStringLiteral("Building backup \"A\"..."), false);
    auto* status = window->findChild<QLabel*>(QStringLiteral("infoStatusBar"));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(status);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Building backup \"A\"..."));
    auto* space = window->findChild<QLabel*>(QStringLiteral("spaceInfo"));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->focusPolicy(), Qt::NoFocus);
    // An empty line would have an empty name, so a fixed one is expected in its place.
    EXPECT_EQ(space->accessibleName(),
              space->text().isEmpty() ? QStringLiteral("Space on the location") : space->text());
}

TEST_F(BackupStatesTest, AFailureIsNotifiedWithTheWindowOpenAndShowLogOpensTheDrawer) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isUp());
    // The service has to be on the bus before the build fails, or the notice would have no
    // receiver.
    NotificationService service;
    ASSERT_TRUE(bus.serve(&service));
    saveBuildableBackup(QStringLiteral("Bad"), makeFolder(QStringLiteral("bad"), {{QStringLiteral("b"), "b"}}), false);
    auto window = startWindow();
    ASSERT_TRUE(window->isVisible());
    selectRows(*window, {0});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    // The notice travels over D-Bus, so it can arrive after the queue is already idle.
    ASSERT_TRUE(waitFor([&] { return !service.m_aShown.isEmpty(); }, 10000));
    ASSERT_EQ(service.m_aShown.size(), 1);
    EXPECT_EQ(service.m_aShown.first().summary, QStringLiteral("Backup failed"));
    EXPECT_EQ(service.m_aShown.first().body, QStringLiteral("Failed to start building of backup \"Bad\"."));
    // Desktop notifications list their actions flat, as key and label in turn: "show-log" comes
    // back when the button labelled "Show Log" is pressed.
    EXPECT_EQ(service.m_aShown.first().actions, (QStringList{QStringLiteral("show-log"), QStringLiteral("Show Log")}));
    EXPECT_EQ(shown(*window, QStringLiteral("Bad")).line, QStringLiteral("Failed"));

    // "Show Log" opens the window at the log.
    window->hide();
    processEvents();
    bus.invoke(1, QStringLiteral("show-log"));
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && window->logDrawer()->isVisible(); }, 10000));
}

// A build that ended with warnings names the first files tar could not
// read in its notice.
TEST_F(BackupStatesTest, TheWarningNoticeNamesTheFirstFilesTarCouldNotRead) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isUp());
    NotificationService service;
    ASSERT_TRUE(bus.serve(&service));
    saveBuildableBackup(QStringLiteral("Mail"), makeFolder(QStringLiteral("mail"), {{QStringLiteral("m"), "m"}}));
    auto window = startWindow();
    // The outcome is reported for the registry's own object, so the problem files are put on that
    // one and not on the object saved above.
    const CObjPointer<CBackup> backup = registry.findBackup(QStringLiteral("Mail"));
    ASSERT_TRUE(backup);
    for (const char* path : {"/home/ann/mail/a", "/home/ann/mail/b", "/home/ann/mail/c", "/home/ann/mail/d"})
        backup->m_aProblemFiles.push_back(
            {QString::fromLatin1(path), QStringLiteral("Cannot open: Permission denied")});
    // The count is a field of its own beside the list: 4 files with 3 named leave "1 more".
    backup->m_nProblemFileCount = 4;
    registry.m_pTaskBackup = backup.get();
    window->showOutcome(QStringLiteral("Building of backup archive \"x\" has completed with warnings or errors..."),
                        {CTaskOutcome::opBuild, CTaskOutcome::warnings});
    registry.m_pTaskBackup = nullptr;
    ASSERT_TRUE(waitFor([&] { return !service.m_aShown.isEmpty(); }, 10000));
    EXPECT_EQ(service.m_aShown.first().body,
              QStringLiteral("Building of backup archive \"x\" has completed with warnings or errors...\n"
                             "4 files could not be read: /home/ann/mail/a, /home/ann/mail/b, /home/ann/mail/c and 1 "
                             "more"));
}

// A scheduled build that fails is tried once, not at every tick of its
// minute, and told once; it is tried again after an hour, or at once when
// a volume came or went, and still told only once while it fails the same
// way.
TEST_F(BackupStatesTest, AFailingScheduledBuildIsTriedAndToldOnce) {
    CObjPointer<CBackup> bad = saveBuildableBackup(
        QStringLiteral("Bad"), makeFolder(QStringLiteral("bad"), {{QStringLiteral("b"), "b"}}), false);
    // Daily, last built more than a day ago: due at every tick until built.
    const QDateTime now = QDateTime::currentDateTime();
    bad->m_bScheduled = true;
    bad->m_nIntervalType = intervalDaily;
    // Thirty hours exceed a day, so a daily slot has passed whatever time of day it is set to.
    bad->setLastBuiltDate(now.addSecs(-30 * 3600));
    bad->save();
    auto window = startWindow({QStringLiteral("Velmora Kastell"), QStringLiteral("-hide")});
    ITrayController* tray = window->trayController();
    const int before = tray->notificationCount();
    int queued = 0;
    for (int tick = 0; tick < 6; ++tick) {
        // The time is handed in, so six ticks from 0 to 50 seconds are played without waiting for
        // them; waitIdle lets an attempt fail before the next tick.
        queued += registry.buildScheduledBackups(window.get(), now.addSecs(tick * 10));
        ASSERT_TRUE(waitIdle());
    }
    // The sum over six ticks: a failed build that stayed due would give 6.
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(tray->notificationCount(), before + 1);
    EXPECT_EQ(tray->lastNotificationTitle(), QStringLiteral("Backup failed"));
    // An hour later it is tried again; the same failure is not told again.
    EXPECT_EQ(registry.buildScheduledBackups(window.get(), now.addSecs(3601)), 1);
    // The attempt was made for now + 3601 s, one second past the hour since the first tick.
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(tray->notificationCount(), before + 1);
    // A volume mounted: tried again at once.
    EXPECT_EQ(registry.volumesChanged(), 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(tray->notificationCount(), before + 1);
}

TEST_F(BackupStatesTest, FindTakesWildcardsAndSaysWhenNothingMatches) {
    const QString folder = makeFolder(QStringLiteral("Pictures"), {{QStringLiteral("IMG_001.jpg"), "1"},
                                                                   {QStringLiteral("IMG_002.jpg"), "2"},
                                                                   {QStringLiteral("IMG_010.jpg"), "3"},
                                                                   {QStringLiteral("notes.odt"), "4"}});
    saveBackupOf(QStringLiteral("Pictures"), {folder});
    auto window = startWindow();
    selectRows(*window, {0});
    IBContentViewController* browser = window->contentViewController;
    // The folder's files are read as it opens.
    browser->view()->findChild<QTreeView*>(QStringLiteral("contentOutline"))->expandAll();
    // The outline fills as events are processed, so searching right after expandAll could miss the
    // files.
    processEvents();
    auto* noMatch = browser->view()->findChild<QLabel*>(QStringLiteral("noMatchLabel"));
    ASSERT_TRUE(noMatch);
    // "?" stands for one character, so "IMG_00?.jpg" takes 001 and 002 but not 010. A text without
    // wildcards matches a part of the name and ignores case: "img" finds the three pictures.
    const struct {
        const char* text;
        int matches;  // items shown besides the folder
    } cases[] = {{"IMG_00?.jpg", 2}, {"*.odt", 1}, {"img", 3}, {"*.png", 0}, {"zzz", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        browser->setFindText(QString::fromLatin1(c.text));
        const qsizetype shown = browser->model()->filteredItemCount();
        // The folder stays as the parent of what matches, so two pictures give 3; with no match it
        // goes too and the count is 0.
        EXPECT_EQ(shown, c.matches == 0 ? 0 : c.matches + 1);
        // isVisibleTo tells whether the label would show within the view, even when the view
        // itself is not on screen.
        EXPECT_EQ(noMatch->isVisibleTo(browser->view()), c.matches == 0);
        if (c.matches == 0) {
            EXPECT_EQ(noMatch->text(), QStringLiteral("No items match"));
        }
    }
    browser->setFindText(QString());
    EXPECT_FALSE(noMatch->isVisibleTo(browser->view()));
}

TEST_F(BackupStatesTest, TheLogDrawerShowsNamesAsTheFilesHaveThem) {
    // tar writes a byte outside ASCII as a backslash and three octal digits: \303\251 is 0xC3
    // 0xA9, the UTF-8 form of é. Decoding has to leave a sequence alone if its bytes do not form
    // valid UTF-8.
    const struct {
        const char* tar;
        const char* shown;
    } cases[] = {
        {"a R\\303\\251sum\\303\\251.txt", "a R\u00e9sum\u00e9.txt"},
        {"caf\\303\\251\\134x", "caf\u00e9\\134x"},        // an ASCII escape stays
        {"two\\\\303\\251", "two\\\\303\\251"},            // so does an escaped backslash, and a lone byte
        {"bad \\377\\376 bytes", "bad \\377\\376 bytes"},  // not UTF-8: as tar wrote it
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tar);
        EXPECT_EQ(ILogDrawerController::decodeNameEscapes(QString::fromUtf8(c.tar)), QString::fromUtf8(c.shown));
    }
}

// The application does not start a second login agent while one of its
// own runs (the one an earlier quit started still waits for it to end).
TEST_F(BackupStatesTest, QuittingStartsTheAgentOnlyWhenNoneRuns) {
    const QString bundle = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    const QString agent = bundle + QStringLiteral("/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS");
    QDir().mkpath(agent);
    // The fake application takes the agent's place under the agent's path, so the launch and the
    // search for a running agent both meet it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VK_FAKEAPP), agent + QStringLiteral("/VelmoraKastellAgent")));
    QFile::setPermissions(agent + QStringLiteral("/VelmoraKastellAgent"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString record = homePath(QStringLiteral("agent-launches.txt"));
    qputenv("VK_FAKEAPP_RECORD", QFile::encodeName(record));
    // Three seconds keep the first agent alive while the second call is made.
    qputenv("VK_FAKEAPP_SECONDS", "3");
    registry.setAppFullPath(bundle);
    EXPECT_TRUE(registry.installAgentLoginItem());
    // The record shows that the agent is really up before the second call.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(record); }, 10000));
    // A second quit while that agent runs starts none.
    EXPECT_FALSE(registry.installAgentLoginItem());
    qunsetenv("VK_FAKEAPP_RECORD");
    qunsetenv("VK_FAKEAPP_SECONDS");
    // The fake application ends its record with one newline per start, so the count is the number
    // of launches.
    EXPECT_EQ(readFile(record).count('\n'), 1);
}

}  // namespace

TEST_F(BackupStatesTest, ADamagedArchiveFoundByVerifyMarksItsRowUntilVerifyFindsItWhole) {
    saveBuildableBackup(QStringLiteral("Photos"), makeSlowFolder(QStringLiteral("photos"), 2, 64 << 10));
    auto window = startWindow();
    selectRows(*window, {rowOf(*window, QStringLiteral("Photos")).row()});
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    processEvents();
    ASSERT_EQ(shown(*window, QStringLiteral("Photos")).line, QStringLiteral("Succeeded"));
    CObjPointer<CBackup> backup = registry.findBackup(QStringLiteral("Photos"));
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    const QString archive = homePath(QStringLiteral("Archives/Photos/") + backup->m_aArchiveNames.front());
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    QByteArray flipped = whole;
    // XOR with a non-zero mask is sure to change the byte and keeps the length: 0x00 becomes 0x5a.
    // The middle lies in the packed data, away from the start and end of the file.
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x5a);
    // Writes over the file from the start. Both versions have the same length, so nothing has to
    // be cut off; flush hands Qt's buffer to the system, or verify could still read the old bytes.
    auto rewrite = [&](const QByteArray& bytes) {
        file.seek(0);
        file.write(bytes);
        file.flush();
    };
    rewrite(flipped);

    const struct {
        const char* what;
        QByteArray bytes;
        const char* line;
    } cases[] = {{"damaged", flipped, "Damaged archive"}, {"whole again", whole, "Succeeded"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rewrite(c.bytes);
        window->verifyBackup();
        // verifyBackup may return before its result is known, so the row is polled with events
        // processed between looks.
        ASSERT_TRUE(waitFor([&] {
            processEvents();
            return shown(*window, QStringLiteral("Photos")).line == QLatin1String(c.line);
        })) << shown(*window, QStringLiteral("Photos")).line.toStdString();
        renderToPng(window.get(),
                    QStringLiteral("DamagedArchiveMark-") + QString::fromLatin1(c.what).replace(' ', '-'));
        EXPECT_TRUE(shown(*window, QStringLiteral("Photos")).description.contains(QLatin1String(c.line)));
    }
    // Kept for the next start, with the backup's other state.
    EXPECT_TRUE(CBackupStates::shared().state(QStringLiteral("Photos")).damagedArchives.isEmpty());
}

TEST_F(BackupStatesTest, ADamagedInfoFileIsAGreyedRowThatOffersTheImportOfItsCopy) {
    const QString folder =
        makeFolder(QStringLiteral("letters"), {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
    // Building this backup puts a second info file beside the archives, which is the copy the
    // recovery falls back on.
    saveBuildableBackup(QStringLiteral("Letters"), folder);
    {
        auto window = startWindow();
        selectRows(*window, {0});
        window->buildBackup();
        ASSERT_TRUE(waitIdle());
        // The window is closed here and destroyed at the end of this block, before its info file
        // is cut.
        window->windowWillClose();
    }
    registry.removeAllBackups();
    // The copy in the backups folder loses its end; the one beside the
    // archives is whole. A file of random bytes says nothing of its copy.
    const QString info = QDir(CBackupContainer::getBackupsPath()).filePath(QStringLiteral("Letters.bif"));
    QFile cut(info);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // Sixteen bytes less make the file end too early while its start stays as it was, so it can
    // still lead to its copy.
    ASSERT_TRUE(cut.resize(cut.size() - 16));
    cut.close();
    QFile noise(QDir(CBackupContainer::getBackupsPath()).filePath(QStringLiteral("Noise.bif")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(300, '\x7f'));
    noise.close();

    auto window = startWindow();
    processEvents();
    for (const char* name : {"Letters", "Noise"}) {
        SCOPED_TRACE(name);
        const QModelIndex row = rowOf(*window, QString::fromLatin1(name));
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(CBackupsListModel::StatusLineRole).toString(), QStringLiteral("Damaged info file"));
        EXPECT_TRUE(row.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("is damaged")));
        // A row that cannot be selected or edited can be neither picked for a build nor renamed in
        // place.
        EXPECT_FALSE(row.flags() & Qt::ItemIsSelectable);
        EXPECT_FALSE(row.flags() & Qt::ItemIsEditable);
    }
    renderToPng(window.get(), QStringLiteral("DamagedInfoFileRows"));
    // No copy is known for the noise: the user is told, nothing changes.
    m_pAlerts->planAlertAnswer(0);
    EXPECT_FALSE(
        window->backupsViewController->offerDamagedInfoFileRecovery(rowOf(*window, QStringLiteral("Noise")).row()));
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().last().buttons.size(), 1);
    // The cut-off file offers its copy beside the archives.
    m_pAlerts->planAlertAnswer(0);
    EXPECT_TRUE(
        window->backupsViewController->offerDamagedInfoFileRecovery(rowOf(*window, QStringLiteral("Letters")).row()));
    ASSERT_EQ(m_pAlerts->alerts().size(), 2);
    // The planned answer 0 picks this first button, which is why the call returned true.
    EXPECT_EQ(m_pAlerts->alerts().last().buttons.first(), QStringLiteral("Import the Copy"));
    processEvents();
    // Looked up again, as the import replaces the damaged row with that of a real backup.
    const QModelIndex recovered = rowOf(*window, QStringLiteral("Letters"));
    ASSERT_TRUE(recovered.isValid());
    EXPECT_TRUE(recovered.flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(recovered.data(CBackupsListModel::StatusLineRole).toString(), QStringLiteral("Succeeded"));
    ASSERT_TRUE(registry.findBackup(QStringLiteral("Letters")));
    // The copy was written with the build, so the record of its one archive is back as well.
    EXPECT_EQ(registry.findBackup(QStringLiteral("Letters"))->m_aArchiveNames.size(), 1u);
}

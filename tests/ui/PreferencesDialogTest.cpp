/*
 * Drives the preferences dialog through its own widgets and checks the outcome in the dialog's
 * return code, the registry fields and the preferences file read back from disk. A test hands
 * run() a lambda that clicks controls found by object name, and run() executes it while runDialog
 * is waiting for the dialog to close. reloadAsAgent() then resets the fields and loads the file,
 * so a value that was merely set in memory does not pass. Later tests cover clearing the log
 * folder, the URLs opened by the reveal and help buttons, keyboard access, and the schedule timer
 * of a real main window.
 */
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include "UiTestFixture.h"
#include "core/CPropertyList.h"
#include "platform/CMainBundle.h"
#include "registry/CScheduleTimers.h"
#include "ui/IBPreferencesController.h"
#include "ui/ILogDrawerController.h"

namespace {

// Receives the URLs the desktop would open.
class CUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of the calls; the reveal and help test compares the whole list, so order
    // and number both count.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the string "open" given in SetUp, so renaming it or
    // changing its argument breaks the handler at run time and not at compile time.
    void open(const QUrl& url) { opened.append(url); }
};

// Gives a test its own controller without a parent window, and a recorder that takes the place of
// the desktop for file URLs.
class PreferencesDialogTest : public UiTest {
protected:
    void SetUp() override {
        // The base is set up first here and torn down last in TearDown, so the controller lives
        // entirely inside the environment of UiTest.
        UiTest::SetUp();
        controller = std::make_unique<IBPreferencesController>(nullptr);
        // Just the file scheme is redirected; a URL of another scheme would still go to the
        // desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    }
    void TearDown() override {
        // The registration is global to the process, so it is undone here and not left to the
        // tests that follow.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Destroyed by hand because gtest destroys the fixture's members after TearDown, when the
        // base has already cleaned up.
        controller.reset();
        UiTest::TearDown();
    }

    // Runs the dialog; act works it as the user would while it is open.
    // A dialog act leaves open is cancelled.
    int run(const std::function<void()>& act) {
        // The zero timer is queued now and fires once runDialog enters its event loop, when the
        // dialog is open. Calling act directly would work the controls before the dialog is shown,
        // and calling it afterwards would be too late.
        QTimer::singleShot(0, [this, act] {
            act();
            // An act that forgets to close the dialog would leave runDialog waiting for ever.
            // After ok() or cancel() the dialog is already hidden, so its result is not
            // overwritten here.
            if (controller->dialog()->isVisible())
                controller->dialog()->reject();
        });
        return controller->runDialog(nullptr);
    }
    // Looks the control up anew at each call, so it follows the controller when a test replaces
    // it. A wrong name or type gives null and a recorded failure that carries the name.
    template <class T>
    T* widget(const char* name) {
        T* found = controller->dialog()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // click() sends the signals of a real press, and does nothing on a disabled button, so the
    // button must be enabled too.
    void ok() { widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }
    void cancel() { widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click(); }
    QString preferencesFile() const {
        return CBackupContainer::getPreferencesPath() + QLatin1Char('/') + CBackupContainer::getApplicationID() +
               QStringLiteral(".plist");
    }
    // The fields of the registry as the agent's loader reads the file back.
    void reloadAsAgent() {
        // The reset comes first so that a value left in memory by the dialog cannot stand in for
        // one the file lacks.
        registry.resetPreferences();
        EXPECT_TRUE(registry.loadAgentPreferences());
    }

    std::unique_ptr<IBPreferencesController> controller;
    CUrlRecorder recorder;
};

TEST_F(PreferencesDialogTest, InfoFileFormatCells) {
    // 1 belongs to the binary cell and 0 to the XML cell, as the checks after both runs show.
    registry.m_nBackupInfoFormat = 1;
    bool binaryShown = false;
    const int code = run([&] {
        // Read before the first click, so it tells what the dialog loaded from the registry.
        binaryShown =
            widget<QRadioButton>("formatBinary")->isChecked() && !widget<QRadioButton>("formatXml")->isChecked();
        widget<QRadioButton>("formatXml")->click();
        ok();
    });
    // runDialog returns 1 for a confirmed dialog and 0 for a cancelled one.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(binaryShown);
    EXPECT_EQ(registry.m_nBackupInfoFormat, 0);
    reloadAsAgent();
    EXPECT_EQ(registry.m_nBackupInfoFormat, 0);

    // The next save writes an XML info file.
    CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(backup->save());
    EXPECT_TRUE(QFileInfo::exists(CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bifx")));
    // The suffix tells the formats apart: no Docs.bif means that no binary file was written beside
    // the XML one.
    EXPECT_FALSE(QFileInfo::exists(CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bif")));

    bool xmlShown = false;
    // The same controller runs a second time, so the dialog has to show the value stored by the
    // first run and store the opposite one.
    EXPECT_EQ(run([&] {
                  xmlShown = widget<QRadioButton>("formatXml")->isChecked();
                  widget<QRadioButton>("formatBinary")->click();
                  ok();
              }),
              1);
    EXPECT_TRUE(xmlShown);
    EXPECT_EQ(registry.m_nBackupInfoFormat, 1);
}

TEST_F(PreferencesDialogTest, TheScheduleBoxTakesTheAgentAlong) {
    // Follow the second row: both boxes start checked, the first click clears the schedule and the
    // agent with it, and the second click checks the schedule and enables the agent box but leaves
    // it unchecked. So true and false are stored.
    const struct {
        bool schedule;
        bool agent;
        int clicks;  // on the schedule box
        bool agentEnabled;
        bool storedSchedule;
        bool storedAgent;
    } cases[] = {
        {true, true, 1, false, false, false},  // unchecked: the agent goes too
        {true, true, 2, true, true, false},    // checked again: the agent stays off
        {true, true, 0, true, true, true},
        {false, false, 1, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks);
        registry.m_bScheduleEnabled = c.schedule;
        registry.m_bUseAgent = c.agent;
        // A new controller for the row keeps the widget state of the row before out of the result.
        controller = std::make_unique<IBPreferencesController>(nullptr);
        bool agentEnabled = false;
        bool shown = false;
        EXPECT_EQ(run([&] {
                      shown = widget<QCheckBox>("enableSchedule")->isChecked() == c.schedule &&
                              widget<QCheckBox>("useAgent")->isChecked() == c.agent;
                      for (int i = 0; i < c.clicks; ++i)
                          widget<QCheckBox>("enableSchedule")->click();
                      agentEnabled = widget<QCheckBox>("useAgent")->isEnabled();
                      ok();
                  }),
                  1);
        EXPECT_TRUE(shown);
        EXPECT_EQ(agentEnabled, c.agentEnabled);
        reloadAsAgent();
        EXPECT_EQ(registry.m_bScheduleEnabled, c.storedSchedule);
        EXPECT_EQ(registry.m_bUseAgent, c.storedAgent);
    }
}

TEST_F(PreferencesDialogTest, LogBoxAndDetailLevelAreStored) {
    registry.m_bCollectLogs = true;
    // Level 1 is the cell detailNormal; clicking detailFull below stores 2.
    registry.m_nLogDetailsLevel = 1;
    bool levelShown = false;
    EXPECT_EQ(run([&] {
                  levelShown = widget<QRadioButton>("detailNormal")->isChecked();
                  EXPECT_EQ(widget<QLineEdit>("logsFolder")->text(), CBackupContainer::getLogsPath());
                  EXPECT_TRUE(widget<QLineEdit>("logsFolder")->isReadOnly());
                  widget<QRadioButton>("detailFull")->click();
                  // One click turns the true set above into false.
                  widget<QCheckBox>("collectLogs")->click();
                  ok();
              }),
              1);
    EXPECT_TRUE(levelShown);
    reloadAsAgent();
    EXPECT_EQ(registry.m_nLogDetailsLevel, 2);
    EXPECT_FALSE(registry.m_bCollectLogs);

    // A level no cell stands for is kept as it is.
    registry.m_nLogDetailsLevel = 7;
    // Confirmed without touching a level cell, so falling back to some checked cell would show up
    // as a changed 7.
    EXPECT_EQ(run([&] { ok(); }), 1);
    EXPECT_EQ(registry.m_nLogDetailsLevel, 7);
}

TEST_F(PreferencesDialogTest, ArchiveSwitchesAreShownAndStored) {
    // Each switch shows the value in force and stores the one confirmed.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        registry.m_bPrivateBackups = on;
        registry.m_bKeepExtendedAttributes = on;
        registry.m_bParallelGzip = on;
        bool shown = false;
        EXPECT_EQ(run([&] {
                      shown = widget<QCheckBox>("privateBackups")->isChecked() == on &&
                              widget<QCheckBox>("keepExtendedAttributes")->isChecked() == on &&
                              widget<QCheckBox>("parallelGzip")->isChecked() == on;
                      // One click on each box, so the value to be stored is the opposite of the
                      // one shown.
                      widget<QCheckBox>("privateBackups")->click();
                      widget<QCheckBox>("keepExtendedAttributes")->click();
                      widget<QCheckBox>("parallelGzip")->click();
                      ok();
                  }),
                  1);
        EXPECT_TRUE(shown);
        // The old value is put back by hand, without resetPreferences. With on = true the fields
        // are true again and the file must bring false; after a reset, a default that happens to
        // equal !on could hide a switch that was not written.
        registry.m_bPrivateBackups = registry.m_bKeepExtendedAttributes = registry.m_bParallelGzip = on;
        EXPECT_TRUE(registry.loadAgentPreferences());
        EXPECT_EQ(registry.m_bPrivateBackups, !on);
        EXPECT_EQ(registry.m_bKeepExtendedAttributes, !on);
        EXPECT_EQ(registry.m_bParallelGzip, !on);
    }
}

TEST_F(PreferencesDialogTest, CancelKeepsEverything) {
    for (bool byButton : {true, false}) {
        SCOPED_TRACE(byButton);
        const int code = run([&] {
            // No field is set beforehand, so the values expected below are those the fixture
            // starts with. Clearing the schedule box also clears the agent box, which is why
            // m_bUseAgent is checked as well.
            widget<QCheckBox>("enableSchedule")->click();
            widget<QCheckBox>("collectLogs")->click();
            widget<QRadioButton>("detailBrief")->click();
            widget<QRadioButton>("formatXml")->click();
            if (byButton)
                cancel();
            else
                controller->dialog()->reject();  // Escape or the window's close button
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(registry.m_bScheduleEnabled);
        EXPECT_TRUE(registry.m_bUseAgent);
        EXPECT_TRUE(registry.m_bCollectLogs);
        EXPECT_EQ(registry.m_nLogDetailsLevel, 1);
        EXPECT_EQ(registry.m_nBackupInfoFormat, 1);
        // Cancelling must not write the file at all, not even with unchanged values.
        EXPECT_FALSE(QFileInfo::exists(preferencesFile()));
    }
    // Opened again, the dialog shows the values in force, not the ones cancelled.
    bool shown = false;
    // The controller is the one whose widgets were changed twice and cancelled, so stale widget
    // state would show here.
    run([&] {
        shown = widget<QCheckBox>("enableSchedule")->isChecked() && widget<QCheckBox>("useAgent")->isEnabled() &&
                widget<QCheckBox>("useAgent")->isChecked() && widget<QRadioButton>("detailNormal")->isChecked() &&
                widget<QRadioButton>("formatBinary")->isChecked();
        cancel();
    });
    EXPECT_TRUE(shown);
}

TEST_F(PreferencesDialogTest, ClearingTheLogsFolderWhileLoggingGoesOn) {
    // The log must be open and in use before the folder is cleared; the assertion after this line
    // makes sure of it.
    registry.traceToLog("first line\n");
    ASSERT_TRUE(registry.m_pLogFile);
    // Noted now, to ask later whether this very file has left the folder.
    const QString current = registry.m_sLogFilePath;
    const QString logs = CBackupContainer::getLogsPath();
    // Together with the link below these are the kinds of entry to clear: a plain file, a
    // subfolder with content, a hidden file and a link to a folder. The paths must lie in the
    // folder getLogsPath() names for the check of the emptied folder to cover them.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Logs/log20200101000000.txt"), "old");
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Logs/old/inner.txt"), "old");
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Logs/.hidden"), "old");
    const QString outside = writeFile(QStringLiteral("keep/target.txt"), "keep");
    // A recursive removal that followed this link would delete keep/target.txt.
    ASSERT_TRUE(QFile::link(homePath(QStringLiteral("keep")), logs + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFileInfo::exists(current));

    run([&] {
        widget<QPushButton>("clearLogs")->click();
        cancel();  // the folder is cleared at once, whatever the dialog's end
    });
    // Hidden brings in dot files and System brings in broken links; without NoDotAndDotDot the
    // list could not become empty.
    EXPECT_TRUE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside));  // a link's target stays
    EXPECT_TRUE(QFileInfo::exists(logs));

    // The run goes on writing its log, into the file that left the folder.
    ASSERT_TRUE(registry.m_pLogFile);
    registry.traceToLog("a later line\n");
    // The line may still sit in the stdio buffer, so the flush is what performs the write and
    // reports an error. On POSIX an open file whose name was removed still takes data.
    EXPECT_EQ(std::fflush(registry.m_pLogFile), 0);
    EXPECT_FALSE(QFileInfo::exists(current));
    // The later line must not have created a new log file in the cleared folder either.
    EXPECT_TRUE(QDir(logs).entryList(QDir::Files).isEmpty());
}

TEST_F(PreferencesDialogTest, RevealAndHelpOpenTheirFiles) {
    // A bundle like the application's, with the help page that ships.
    const QString bundle = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    ASSERT_TRUE(QDir().mkpath(CMainBundle::resourcesPath(bundle) + QStringLiteral("/Help")));
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleHelpBookFolder"), QStringLiteral("Help"));
    ASSERT_TRUE(CPropertyList::writeFile(CMainBundle::infoPlistPath(bundle), info));
    const QString page = CMainBundle::resourcesPath(bundle) + QStringLiteral("/Help/preferences.html");
    // VK_SOURCE_DIR has to be a string literal, as it is joined with the rest of the path at
    // compile time.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VK_SOURCE_DIR "/app/resources/Help/preferences.html"), page));
    // helpPressed takes no argument and relies on this path, while the static helpPagePath is
    // given the bundle.
    registry.setAppFullPath(bundle);
    EXPECT_EQ(IBPreferencesController::helpPagePath(bundle), page);

    run([&] {
        widget<QPushButton>("revealLogs")->click();
        widget<QToolButton>("helpButton")->click();
        cancel();
    });
    EXPECT_EQ(recorder.opened,
              QList<QUrl>({QUrl::fromLocalFile(CBackupContainer::getLogsPath()), QUrl::fromLocalFile(page)}));

    // Without the page, or without a bundle, help opens nothing.
    recorder.opened.clear();
    QFile::remove(page);
    // Called directly, as no dialog has to be open for it: first with the bundle set but its page
    // removed, then with no bundle path.
    controller->helpPressed();
    registry.setAppFullPath(QString());
    controller->helpPressed();
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_TRUE(IBPreferencesController::helpPagePath(QString()).isEmpty());
}

TEST_F(PreferencesDialogTest, TheHelpPageShipsInTheBundle) {
    QFile page(QStringLiteral(VK_SOURCE_DIR "/app/resources/Help/preferences.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // The comparison is case-sensitive, so rewording one of these phrases on the page means
    // changing it here too.
    for (const char* topic : {"Build scheduled backups", "login agent", "Write a session log", "Detail level",
                              "Clear Logs", "Show in File Manager", ".bifx", ".bif"})
        EXPECT_TRUE(text.contains(QLatin1String(topic))) << topic;
    // The bundle's Info names the folder that holds it.
    QVariant info;
    // The template is read as it stands, so it must parse as a property list before any
    // placeholder is filled in.
    ASSERT_TRUE(CPropertyList::readFile(QStringLiteral(VK_SOURCE_DIR "/app/Info.plist.in"), info));
    EXPECT_EQ(info.toMap().value(QStringLiteral("CFBundleHelpBookFolder")).toString(), QStringLiteral("Help"));
}

TEST_F(PreferencesDialogTest, EveryControlCanBeReachedAndIsNamed) {
    QDialog* dialog = controller->dialog();
    // No dialog is run in this test, so the set-up is called by hand.
    controller->setupDialog();
    int controls = 0;
    for (QWidget* control : dialog->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button && !qobject_cast<QLineEdit*>(control))
            continue;
        ++controls;
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->objectName().toStdString();
        // A button may be named by its text; a line edit needs an accessible name.
        EXPECT_TRUE(!control->accessibleName().isEmpty() || (button && !button->text().isEmpty()))
            << control->objectName().toStdString();
        if (button && button->text().isEmpty()) {
            EXPECT_FALSE(button->toolTip().isEmpty()) << control->objectName().toStdString();  // icon only
            EXPECT_FALSE(button->icon().isNull()) << control->objectName().toStdString();
        }
    }
    // A lower bound, so that the loop cannot pass by finding nothing, while added controls need no
    // change here.
    EXPECT_GE(controls, 13);
}

TEST_F(PreferencesDialogTest, ConfirmingWithTheScheduleOnStartsItsTimer) {
    // Switched off before the window is made, so that a running timer can come from the dialog
    // alone.
    registry.m_bScheduleEnabled = false;
    auto window = startWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->scheduleTimers()->isScheduleRunning());
    QAction* command = nullptr;
    // The command is found by its shortcut, so the test does not depend on the action's text or
    // object name.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+,")))
            command = action;
    }
    ASSERT_TRUE(command);

    // Cancelled: no timer.
    QTimer::singleShot(0, [&] {
        // This dialog belongs to the window's controller and not to the fixture's, so run() cannot
        // be used. The timer has to be queued before trigger(), which returns after the dialog has
        // closed.
        QDialog* dialog = window->preferencesController->dialog();
        dialog->findChild<QCheckBox*>(QStringLiteral("enableSchedule"))->click();
        dialog->reject();
    });
    command->trigger();
    EXPECT_FALSE(window->scheduleTimers()->isScheduleRunning());
    EXPECT_FALSE(registry.m_bScheduleEnabled);

    QTimer::singleShot(0, [&] {
        QDialog* dialog = window->preferencesController->dialog();
        auto* schedule = dialog->findChild<QCheckBox*>(QStringLiteral("enableSchedule"));
        // Clicks just when needed, so the box ends up checked whatever state the cancelled round
        // left.
        if (!schedule->isChecked())
            schedule->click();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    command->trigger();
    EXPECT_TRUE(registry.m_bScheduleEnabled);
    EXPECT_TRUE(window->scheduleTimers()->isScheduleRunning());
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral(": Schedule started\n")))
        << window->logDrawerController->text().toStdString();
    ASSERT_TRUE(registry.m_pLogFile);
    // readFile opens the log separately and would miss text still held in the stdio buffer.
    std::fflush(registry.m_pLogFile);
    EXPECT_TRUE(readFile(registry.m_sLogFilePath).contains(": Schedule started\n"));
}

}  // namespace

#include "PreferencesDialogTest.moc"

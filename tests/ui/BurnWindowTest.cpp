// The burn job in the main window: the setup dialog of each disc, the
// progress dialog with its Cancel, the next disc, and the status line and
// log, with the real xorriso writing disc image files.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <sys/mount.h>
#include <unistd.h>

#include "DiscTestSupport.h"
#include "UiTestFixture.h"
#include "burn/CBurnTarget.h"
#include "core/CBackup.h"
#include "ui/CBurnTargetsModel.h"
#include "ui/IBurnJobController.h"
#include "ui/IBurnProgressDialog.h"
#include "ui/IBurnSetupDialog.h"
#include "ui/ILogDrawerController.h"
#include "ui/IToolbarController.h"
#include "ui/ui_BurnProgress.h"
#include "ui/ui_BurnSetup.h"

namespace {

// Runs burn jobs through the main window: a backup meant for a disc writer is saved, selected and
// built, the setup dialog asks for a target, and its Burn button starts a burn with a progress
// dialog. The job moves on by itself between these steps, so the tests wait for a condition with a
// time limit before they read a dialog, the outcome or the log. The job controller hands out the
// current dialogs and gives null when there is none, so they are asked for again after a step. The
// case of two discs starts this test program a second time in a mount namespace.
constexpr quint64 kDvd = 2295104ull * 2048;

class BurnWindowTest : public UiTest {
protected:
    // The variable belongs to the whole process, so a slow pace left set would carry over into
    // later tests. TearDown also runs after a failed assertion, which a reset at the end of a test
    // would not.
    void TearDown() override {
        qunsetenv("VK_BURN_SPEED");
        UiTest::TearDown();
    }

    // A saved disc backup of ~/Data/NAME holding one file of incompressible bytes.
    void saveDiscBackup(const QString& name, qint64 bytes) {
        QByteArray data(bytes, Qt::Uninitialized);
        // fillRange counts 32-bit words, not bytes: 20000 bytes are 5000 words. The sizes used
        // here are multiples of four, so no byte is left unset. Random content keeps compression
        // from shrinking the archive, so its size follows the size asked for.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QString folder = makeFolder(QStringLiteral("Data/") + name, {{QStringLiteral("blob.bin"), data}});
        CObjPointer<CBackup> backup(new CBackup(name));
        backup->addItemFromDisk(folder);
        // The disc writer as location is what makes a build of this backup lead to the setup
        // dialog.
        backup->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
        // The window finds the backup through its saved info file, so this helper has to run
        // before startWindow.
        ASSERT_TRUE(backup->save());
    }
    // Builds every listed backup and waits for the setup dialog of disc 1.
    IBurnSetupDialog* buildAndWaitForSetup(MainWndController& window, const QList<int>& rows) {
        selectRows(window, rows);
        window.buildBackup();
        IBurnJobController* burn = window.burnJobController;
        // A timeout gives null, which the callers assert on before they touch the dialog.
        if (!waitFor([&] { return burn->setupDialog() != nullptr; }, 60000))
            return nullptr;
        return burn->setupDialog();
    }
    // The dialog checks its target in the background. Its texts and the state of the Burn button
    // can be relied on after this wait, so it follows each selectImage or checkMedium.
    static bool settle(IBurnSetupDialog* dialog) {
        return waitFor([&] { return !dialog->isChecking(); }, 60000);
    }
    static QString logText(MainWndController& window) { return window.logDrawerController->text(); }
};

TEST_F(BurnWindowTest, TheSetupDialogOffersTheImageFileAndSaysWhatIsWrong) {
    saveDiscBackup(QStringLiteral("Window Setup"), 20000);
    auto window = startWindow();
    ASSERT_TRUE(window);
    IBurnSetupDialog* dialog = buildAndWaitForSetup(*window, {0});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    // The mode is 5 while the job waits for an answer; the test of the menu command expects 0 when
    // no job has started.
    EXPECT_EQ(registry.m_nProcessingMode, 5);
    // Nothing else starts while the job asks.
    window->updateAllWindows();
    EXPECT_FALSE(toolbarAction(*window, QStringLiteral("Tessaly_TII_Build"))->isEnabled());
    EXPECT_FALSE(window->burnJobController->canBurnDisc());
    ASSERT_TRUE(settle(dialog));

    // No disc writer here: the image pseudo-drive alone, always offered.
    EXPECT_EQ(dialog->model()->rowCount(), 1);
    EXPECT_EQ(dialog->form()->deviceBox->currentText(), QStringLiteral("Disc image file"));
    // isVisibleTo asks whether the group would show once the dialog does, so the check doesn't
    // depend on the dialog being on screen.
    EXPECT_TRUE(dialog->form()->imageGroup->isVisibleTo(dialog));
    EXPECT_EQ(dialog->form()->capacityBox->count(), 5);
    EXPECT_EQ(dialog->form()->capacityBox->currentText(), QStringLiteral("DVD 4.7 GB"));
    // The list type is spelled out because the controls have different classes, from which no
    // common pointer type can be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{dialog->form()->deviceBox, dialog->form()->imagePathEdit,
                                                            dialog->form()->capacityBox})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_EQ(dialog->burnButton()->text(), QStringLiteral("Burn"));

    // kDvd is 4,700,372,992 bytes, more than 32 bits can hold, hence the ull in its definition.
    // The folder of this path doesn't exist yet, so the dialog has to keep Burn disabled and give
    // the reason.
    dialog->selectImage(homePath(QStringLiteral("no/such/Week.iso")), kDvd);
    ASSERT_TRUE(settle(dialog));
    EXPECT_FALSE(dialog->burnButton()->isEnabled());
    EXPECT_TRUE(dialog->promptText().contains(QStringLiteral("does not exist"))) << dialog->promptText().toStdString();

    QDir().mkpath(homePath(QStringLiteral("Discs")));
    dialog->selectImage(homePath(QStringLiteral("Discs/Week.iso")), kDvd);
    ASSERT_TRUE(settle(dialog));
    EXPECT_TRUE(dialog->burnButton()->isEnabled());
    EXPECT_TRUE(dialog->mediumText().startsWith(QStringLiteral("New image file")))
        << dialog->mediumText().toStdString();
    EXPECT_TRUE(dialog->promptText().isEmpty());
    // The note tells how further discs are named: the number goes before the ending, so "Week.iso"
    // leads to "Week-2.iso".
    EXPECT_TRUE(dialog->form()->imageNote->text().contains(QStringLiteral("Week-2.iso")));

    // Cancel: the job ends, its temporary folder goes, nothing points at a disc.
    dialog->form()->buttonBox->button(QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(window->burnJobController->job().isRunning());
    EXPECT_EQ(window->burnJobController->job().outcome(), CBurnJob::outcomeCancelled);
    EXPECT_TRUE(discBuildFoldersOf({QStringLiteral("Window Setup")}).isEmpty());
    const CObjPointer<CBackup> alpha = registry.findBackup(QStringLiteral("Window Setup"));
    // A successful burn sets this path, as the test of two discs checks, so a cancelled job must
    // not leave it behind.
    EXPECT_NE(alpha->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
    // Choosing and checking a target must not create the file; that is left to the burn.
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("Discs/Week.iso"))));
    window->updateAllWindows();
    EXPECT_TRUE(toolbarAction(*window, QStringLiteral("Tessaly_TII_Build"))->isEnabled());
    EXPECT_TRUE(window->burnJobController->canBurnDisc());
}

TEST_F(BurnWindowTest, TheProgressDialogShowsTheBurnAndCancelsIt) {
    // At a disc's pace the burn takes long enough to be watched and stopped.
    qputenv("VK_BURN_SPEED", "4c");
    saveDiscBackup(QStringLiteral("Window Progress"), 20000000);
    auto window = startWindow();
    ASSERT_TRUE(window);
    IBurnSetupDialog* dialog = buildAndWaitForSetup(*window, {0});
    ASSERT_TRUE(dialog);
    QDir().mkpath(homePath(QStringLiteral("Discs")));
    dialog->selectImage(homePath(QStringLiteral("Discs/Slow.iso")), kDvd);
    ASSERT_TRUE(settle(dialog));
    // click() does nothing on a disabled button, so without this check the test would sit out the
    // wait for the progress dialog.
    ASSERT_TRUE(dialog->burnButton()->isEnabled());
    dialog->burnButton()->click();

    IBurnJobController* burn = window->burnJobController;
    ASSERT_TRUE(waitFor([&] { return burn->progressDialog() != nullptr; }, 60000));
    IBurnProgressDialog* progress = burn->progressDialog();
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Burning Disc"));
    // A job that fits on one disc keeps the file name as chosen, without a number.
    EXPECT_EQ(progress->operationText(), QStringLiteral("Burning disc 1 to \"Slow.iso\"..."));
    EXPECT_TRUE(burn->job().burningCD());
    progress->form()->buttonBox->button(QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(waitIdle());
    // The controller has let go of the dialog by now, so the pointer taken above must not be used
    // any more.
    EXPECT_FALSE(burn->progressDialog());
    EXPECT_FALSE(burn->job().isRunning());
    // Cancelling during the burn is reported as a failed burn, with the reason in the status line
    // and in the log.
    EXPECT_EQ(window->statusText(), QStringLiteral("Burning failed: Cancelled by the user."));
    // The log puts a prefix before the message, so the search begins at the colon that ends it.
    EXPECT_TRUE(logText(*window).contains(QStringLiteral(": Burning failed: Cancelled by the user.\n")));
    // No second setup after a failed disc.
    EXPECT_FALSE(burn->setupDialog());
}

TEST_F(BurnWindowTest, StopEndsTheBurnJobAndItsQuestion) {
    // A small file is enough, since the job is stopped before anything is burned.
    saveDiscBackup(QStringLiteral("Window Stop"), 1000);
    auto window = startWindow();
    ASSERT_TRUE(window);
    IBurnSetupDialog* dialog = buildAndWaitForSetup(*window, {0});
    ASSERT_TRUE(dialog);
    // Stop may delete the dialog or just hide it. QPointer turns null on deletion, so the check
    // below can accept both without touching a dead object.
    QPointer<IBurnSetupDialog> watched(dialog);
    window->updateAllWindows();
    QAction* stop = toolbarAction(*window, QStringLiteral("Tessaly_TII_Stop"));
    // Triggering a disabled action has no effect, so the test would wait without having stopped
    // anything.
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(window->burnJobController->job().isRunning());
    EXPECT_FALSE(window->burnJobController->setupDialog());
    EXPECT_TRUE(!watched || !watched->isVisible());
    EXPECT_TRUE(discBuildFoldersOf({QStringLiteral("Window Stop")}).isEmpty());
    window->updateAllWindows();
    EXPECT_TRUE(toolbarAction(*window, QStringLiteral("Tessaly_TII_Build"))->isEnabled());
}

TEST_F(BurnWindowTest, TheMenuCommandSaysWhenThereIsNothingToBurn) {
    saveDiscBackup(QStringLiteral("Window Menu"), 1000);
    auto window = startWindow();
    ASSERT_TRUE(window);
    selectRows(*window, {0});
    // The backup is saved but was never built, so there is no archive to put on a disc and the
    // command must end with a message.
    window->burnDisc();
    processEvents();
    EXPECT_FALSE(window->burnJobController->job().isRunning());
    EXPECT_EQ(window->statusText(), QStringLiteral("There is nothing to burn: no selected backup has been built."));
    // The mode is still 0, so the refusal left no job half started.
    EXPECT_EQ(registry.m_nProcessingMode, 0);
}

// A whole job of two discs, each written to a disc image on a file system
// of 1536 KiB: run in a mount namespace of its own by the test below.
TEST_F(BurnWindowTest, DISABLED_TwoDiscsOnASmallFileSystem) {
    const QString discs = qEnvironmentVariable("VK_BURN_SMALL_FS");
    // Both variables are set by the test below. Without them the test skips, so it never mounts
    // anything in the namespace of an ordinary run.
    if (discs.isEmpty() || qEnvironmentVariable("VK_IN_MOUNT_NAMESPACE") != QLatin1String("1"))
        GTEST_SKIP() << "runs only in its own mount namespace";
    QDir().mkpath(discs);
    // The size is 1536 * 1024 = 1,572,864 bytes, which the dialog rounds to the "1.6 MB" expected
    // below. If the mount failed, the larger file system underneath would take everything on one
    // disc.
    ASSERT_EQ(::mount("vk-small-disc", QFile::encodeName(discs).constData(), "tmpfs", 0, "size=1536k"), 0);
    // The files come to 1,200,000 bytes, less than the mount holds, so the second disc depends on
    // what the archives and the disc layout add. Changing either size can change the number of
    // discs.
    for (const char* name : {"Mike", "November", "Oscar"})
        saveDiscBackup(QString::fromUtf8(name), 400 * 1000);
    auto window = startWindow();
    ASSERT_TRUE(window);
    IBurnJobController* burn = window->burnJobController;
    IBurnSetupDialog* dialog = buildAndWaitForSetup(*window, {0, 1, 2});
    ASSERT_TRUE(dialog);
    dialog->selectImage(discs + QStringLiteral("/Week.iso"), kDvd);
    ASSERT_TRUE(settle(dialog));
    // The capacity picked is bounded by the free space where the file goes.
    EXPECT_TRUE(dialog->mediumText().contains(QStringLiteral("room for 1.6 MB"))) << dialog->mediumText().toStdString();
    dialog->burnButton()->click();

    // The next disc: the first image leaves the small file system, as a
    // burned disc leaves the drive.
    ASSERT_TRUE(waitFor([&] { return burn->job().discNumber() == 2 && burn->setupDialog(); }, 120000))
        << logText(*window).toStdString();
    // The second disc has a dialog of its own, so the pointer to the first one is not used again.
    IBurnSetupDialog* second = burn->setupDialog();
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Burn Disc 2"));
    const QString first = discs + QStringLiteral("/Week-1.iso");
    const QString kept = homePath(QStringLiteral("Week-1.iso"));
    // The copy goes to the home folder, outside the small file system, so that the first image can
    // still be read at the end.
    ASSERT_TRUE(QFile::copy(first, kept));
    ASSERT_TRUE(QFile::remove(first));
    // The dialog looked at the file system while the first image still filled it, so it has to
    // check again now that the space is free.
    second->checkMedium();
    ASSERT_TRUE(settle(second));
    // The field keeps the name first chosen; the number of the disc shows in the note alone.
    EXPECT_EQ(second->form()->imagePathEdit->text(), discs + QStringLiteral("/Week.iso"));
    EXPECT_TRUE(second->form()->imageNote->text().contains(QStringLiteral("Week-2.iso")));
    ASSERT_TRUE(second->burnButton()->isEnabled()) << second->promptText().toStdString();
    second->burnButton()->click();
    ASSERT_TRUE(waitFor([&] { return !burn->job().isRunning(); }, 120000));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(burn->job().outcome(), CBurnJob::outcomeSucceeded);
    EXPECT_EQ(logText(*window).count(QStringLiteral(": Disc image written to ")), 2) << logText(*window).toStdString();
    QStringList files;
    // The first image is read from its copy and the second from where it was written. Their files
    // go into one list, because which backup went on which disc doesn't matter here.
    for (const QString& iso : {kept, discs + QStringLiteral("/Week-2.iso")}) {
        SCOPED_TRACE(iso.toStdString());
        const CIsoReport report = readIso(iso);
        EXPECT_EQ(backupDiscProblems(report), QString());
        files += report.files;
    }
    // Each backup's info file, archive and checksum file.
    EXPECT_EQ(files.size(), 9) << files.join(QLatin1Char(' ')).toStdString();
    for (const char* name : {"Mike", "November", "Oscar"}) {
        EXPECT_TRUE(files.contains(QStringLiteral("%1/%1.bif").arg(QString::fromUtf8(name)))) << name;
        EXPECT_TRUE(files.contains(QStringLiteral("%1/SHA256SUMS").arg(QString::fromUtf8(name)))) << name;
        const CObjPointer<CBackup> backup = registry.findBackup(QString::fromUtf8(name));
        // After a successful job the backups point at the disc and no longer have an archive
        // selected.
        EXPECT_EQ(backup->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
        EXPECT_TRUE(backup->m_sSelectedArchive.isEmpty());
    }
    EXPECT_TRUE(
        discBuildFoldersOf({QStringLiteral("Mike"), QStringLiteral("November"), QStringLiteral("Oscar")}).isEmpty());
}

TEST_F(BurnWindowTest, TwoDiscsOnASmallFileSystemInAMountNamespace) {
    // The test above, in a private mount namespace (root needs no more; a
    // user needs a user namespace too): its file system vanishes with it.
    QStringList unshare = {QStringLiteral("-m")};
    // Mounting needs root rights. The -r option maps the user to root inside a new user namespace,
    // which grants them there.
    if (::geteuid() != 0)
        unshare = {QStringLiteral("-r"), QStringLiteral("-m")};
    QProcess inner;
    // Starts from the current environment, so the child keeps the usual paths and gets just these
    // variables on top.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VK_IN_MOUNT_NAMESPACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VK_BURN_SMALL_FS"), homePath(QStringLiteral("SmallDiscs")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    inner.setProcessEnvironment(env);
    // Messages from unshare and from the tests arrive in one stream, so a single read is enough to
    // tell them apart and report them.
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(
        QStringLiteral("unshare"),
        unshare + QStringList{QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_also_run_disabled_tests"),
                              QStringLiteral("--gtest_filter=BurnWindowTest.DISABLED_TwoDiscsOnASmallFileSystem")});
    ASSERT_TRUE(inner.waitForFinished(300000));
    const QString said = QString::fromUtf8(inner.readAll());
    // Skips when unshare itself was refused, as happens where namespaces are not allowed. Any
    // other exit code but zero is a real failure of the inner test.
    if (inner.exitCode() != 0 && said.contains(QLatin1String("unshare failed")))
        GTEST_SKIP() << "no mount namespace here: " << said.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << said.toStdString();
    // An exit code of zero is not enough: the inner run also gives it when its test was skipped or
    // the filter matched nothing. Just a test that really ran is counted as passed.
    EXPECT_TRUE(said.contains(QLatin1String("[  PASSED  ] 1 test."))) << said.toStdString();
}

}  // namespace

/*
 * Checks what happens when a backup file or its volume is not there. checkFileExisting() and
 * checkIfVolumeMounted() return 0 when it is present, 1 when it is missing and the user has not
 * stopped the work, and 2 when the user has; createPathFolders() must make folders without making
 * up a volume. Alerts go to a scripted object: a test plans the answers first, may change the file
 * system while an alert is open, and reads the alerts shown afterwards. Most tests run through
 * tables, while the last one uses real mounts in a sandbox.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "MountSandbox.h"
#include "RegistryServicesFixture.h"
#include "platform/CScriptedAlerts.h"

namespace {

class PresenceChecksTest : public RegistryServicesTest {
protected:
    // "title | message | buttons" of every alert shown.
    QStringList alertTexts() const {
        // The style is checked along the way, so each test that compares these texts also makes
        // sure that the alerts were critical ones.
        QStringList texts;
        for (const CAlertRequest& alert : m_pAlerts->alerts()) {
            EXPECT_EQ(alert.style, CAlertRequest::Critical);
            texts.append(alert.title + QStringLiteral(" | ") + alert.message + QStringLiteral(" | ") +
                         alert.buttons.join(QLatin1Char(',')));
        }
        return texts;
    }
    void planAnswers(const QList<int>& answers) {
        for (int answer : answers)
            m_pAlerts->planAlertAnswer(answer);
    }
};

const QString kFileMessage = QStringLiteral("Make sure the file is located in specified directory");
// Built from kFileMessage, which therefore has to stay above it: constants at this level are
// initialised in the order in which they are defined.
const QString kDiscMessage = kFileMessage + QStringLiteral("\nMaybe you have to change the disc.");
// Planned answers are positions in this list: 0 is Retry, 1 Abort and 2 Skip. For a volume, 0 is
// Continue and 1 Cancel.
const QString kFileButtons = QStringLiteral("Retry,Abort,Skip");
const QString kVolumeMessage = QStringLiteral("Please, mount the volume/device before continue");
const QString kVolumeButtons = QStringLiteral("Continue,Cancel");

// Names no machine has mounted.
const QString kGone = QStringLiteral("VKTestGoneVolume");

}  // namespace

TEST_F(PresenceChecksTest, FileCheckAnswersAndRetryLoop) {
    const struct {
        const char* name;
        bool existsAtStart;
        bool interactive;
        QList<int> answers;  // planned, in order; every alert is planned
        int appearsAtAlert;  // the file is created while this alert is open (-1 never)
        // 0 for found, 1 for missing when nobody was asked or the answer was Skip, 2 for Abort.
        int result;
        int alerts;
    } cases[] = {
        {"present at once", true, true, {}, -1, 0, 0},
        {"present, no dialog allowed", true, false, {}, -1, 0, 0},
        {"missing without asking", false, false, {}, -1, 1, 0},
        {"retry until the file appears", false, true, {0, 0, 0}, 2, 0, 3},
        {"retry, then abort", false, true, {0, 1}, -1, 2, 2},
        {"skip", false, true, {2}, -1, 1, 1},
        {"abort at once", false, true, {1}, -1, 2, 1},
    };
    // Gives each row a file name of its own, so a file made for one row cannot be found by the
    // next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pAlerts->clear();
        const QString path = homePath(QStringLiteral("archives/f%1.tar").arg(++n));
        if (c.existsAtStart)
            writeFile(QStringLiteral("archives/f%1.tar").arg(n), "x");
        planAnswers(c.answers);
        // Runs while the alert is open, before its answer takes effect. In "retry until the file
        // appears" the alerts 0 and 1 are answered with Retry in vain; the file is written during
        // alert 2, whose Retry then finds it. That makes result 0 after three alerts.
        m_pAlerts->setOnAlert([&](int index) {
            if (index == c.appearsAtAlert)
                writeFile(QStringLiteral("archives/f%1.tar").arg(n), "x");
        });
        EXPECT_EQ(CBackupContainer::checkFileExisting(path, c.interactive), c.result);
        const QString expected = QStringLiteral("File \"%1\" has not found. | ").arg(path) + kFileMessage +
                                 QStringLiteral(" | ") + kFileButtons;
        // The list constructor repeats the text, so this compares the number of alerts as well as
        // their wording; with 0 the list is empty.
        EXPECT_EQ(alertTexts(), QStringList(c.alerts, expected));
    }
    // The function refers to variables of the loop above, so it must not outlive them.
    m_pAlerts->setOnAlert({});
}

TEST_F(PresenceChecksTest, DiscHintForPathsOnTheBurnedDisc) {
    // The hint needs both conditions: the volume is called "Backup Disc" and it lies under a mount
    // root. "/Volumes/Extern" fails the first, "/home/ann/Backup Disc" the second.
    const struct {
        const char* path;
        bool hint;
    } cases[] = {
        {"/Volumes/Backup Disc/Docs/f20040517143005.tar", true},
        {"/media/ann/Backup Disc/Docs/f1.tar", true},
        {"/run/media/ann/Backup Disc/f1.tar", true},
        {"/Volumes/Extern/Docs/f1.tar", false},
        {"/home/ann/Backup Disc/f1.tar", false},
    };
    for (const auto& c : cases) {
        m_pAlerts->clear();
        // None of these files is expected to exist, so the alert appears. Abort ends the loop
        // after one; Retry would ask again.
        m_pAlerts->planAlertAnswer(1);  // Abort
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(CBackupContainer::checkFileExisting(path, true), 2) << c.path;
        // Paths are shown as given, blanks and all.
        EXPECT_EQ(alertTexts(),
                  QStringList{QStringLiteral("File \"%1\" has not found. | ").arg(path) +
                              (c.hint ? kDiscMessage : kFileMessage) + QStringLiteral(" | ") + kFileButtons})
            << c.path;
    }
}

TEST_F(PresenceChecksTest, VolumeCheckNamesTheVolumeAndCountsComponents) {
    const QString home = homePath();
    // The volume's name stands at a different depth under each root: second component after
    // /Volumes and /mnt, third after /media with a user's folder, fourth after /run/media with
    // one. Paths too short to name a volume give 1 without an alert, even when asking is allowed.
    const struct {
        QString path;
        bool interactive;
        QList<int> answers;
        int result;
        QString titledVolume;  // "" for no alert
    } cases[] = {
        // A path outside the mount roots: its first three components.
        {home + QStringLiteral("/dest/Docs"), true, {}, 0, {}},
        {QStringLiteral("/Users"), true, {}, 1, {}},
        {QStringLiteral("/"), true, {}, 1, {}},
        {QString(), true, {}, 1, {}},
        {QStringLiteral("/no-such-root-vk/x/y"), false, {}, 1, {}},
        {QStringLiteral("/Volumes/%1/Backups").arg(kGone), false, {}, 1, {}},
        {QStringLiteral("/Volumes/%1/Backups").arg(kGone), true, {1}, 2, kGone},
        {QStringLiteral("/Volumes/%1/Backups").arg(kGone), true, {0, 0, 1}, 2, kGone},
        {QStringLiteral("/media/vk-nouser/%1/Backups").arg(kGone), true, {1}, 2, kGone},
        {QStringLiteral("/run/media/vk-nouser/%1/Backups").arg(kGone), true, {1}, 2, kGone},
        {QStringLiteral("/mnt/%1/Backups").arg(kGone), true, {1}, 2, kGone},
        // Mount roots alone name no volume.
        {QStringLiteral("/media/vk-nouser"), true, {}, 1, {}},
        {QStringLiteral("/Volumes"), true, {}, 1, {}},
    };
    for (const auto& c : cases) {
        m_pAlerts->clear();
        planAnswers(c.answers);
        EXPECT_EQ(CBackupContainer::checkIfVolumeMounted(c.path, c.interactive), c.result) << c.path.toStdString();
        // One alert is expected for each planned answer. With {0, 0, 1} Continue is chosen twice
        // and the volume is looked for again each time, then Cancel ends it: three equal alerts
        // and result 2.
        const QStringList expected =
            c.titledVolume.isEmpty()
                ? QStringList{}
                : QStringList(c.answers.size(),
                              QStringLiteral("Volume \"%1\" has not mounted. | ").arg(c.titledVolume) + kVolumeMessage +
                                  QStringLiteral(" | ") + kVolumeButtons);
        EXPECT_EQ(alertTexts(), expected) << c.path.toStdString();
    }
}

TEST_F(PresenceChecksTest, CreatePathFoldersNeverInventsAVolume) {
    // Missing volumes on this machine: nothing is created, whatever the first index.
    const bool volumesRootBefore = QFileInfo::exists(QStringLiteral("/Volumes"));
    for (const QString& path : {QStringLiteral("/Volumes/%1/Backups/Docs").arg(kGone),
                                QStringLiteral("/media/vk-nouser/%1/Backups").arg(kGone),
                                QStringLiteral("/run/media/vk-nouser/%1/Backups").arg(kGone),
                                QStringLiteral("/mnt/%1/Backups/Docs").arg(kGone)}) {
        for (int first : {0, 3}) {
            CBackupContainer::createPathFolders(path, first);
            // Cuts the path right after the volume's name, for example to "/mnt/VKTestGoneVolume".
            // Looking there instead of at the full path also catches a chain of folders that was
            // made only in part.
            const QString mountPoint = path.left(path.indexOf(kGone) + kGone.size());
            EXPECT_FALSE(QFileInfo::exists(mountPoint)) << path.toStdString() << " from " << first;
        }
    }
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/Volumes")), volumesRootBefore);

    // Elsewhere the rest is created, from the given component on.
    const QString dest = homePath(QStringLiteral("dest/Backups/Docs"));
    CBackupContainer::createPathFolders(dest, 0);
    EXPECT_TRUE(QFileInfo(dest).isDir());
    // A folder's time changes when an entry is added to it or removed, so an equal time shows that
    // the second call left it alone.
    const QDateTime before = QFileInfo(homePath(QStringLiteral("dest"))).lastModified();
    CBackupContainer::createPathFolders(dest, 0);  // all there: nothing changes
    EXPECT_EQ(QFileInfo(homePath(QStringLiteral("dest"))).lastModified(), before);
    EXPECT_EQ(QDir(homePath(QStringLiteral("dest"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Backups")});
}

TEST_F(PresenceChecksTest, RealMountsDecideUnderTheMountRoots) {
    QStringList observed;
    QString whyNot;
    // A lambda cannot capture a member on its own, so the pointer is copied to a local variable
    // first.
    CScriptedAlerts* alerts = m_pAlerts;
    // The function given here makes no checks itself. It describes each step in a line of text,
    // and the lines come back in observed to be compared at the end.
    const bool ran = runInMountSandbox(
        [alerts]() {
            QStringList out;
            // Calls the volume check and notes the result with the title of each alert. No answers
            // means that asking is not allowed; a volume that is present gets an answer all the
            // same, so a needless alert would show in its line.
            auto volume = [&](const QString& path, QList<int> answers, const QString& mountAtAlert = {}) {
                alerts->clear();
                for (int a : answers)
                    alerts->planAlertAnswer(a);
                // Counting starts at 0, so the mount is made during the second alert. For
                // /mnt/Late the first Continue finds only a folder, the second finds the mount:
                // result 0 with two titles.
                alerts->setOnAlert([&](int index) {
                    if (index == 1 && !mountAtAlert.isEmpty())
                        sandboxMount(mountAtAlert);
                });
                const int result = CBackupContainer::checkIfVolumeMounted(path, !answers.isEmpty());
                QString line = QStringLiteral("volume %1 -> %2").arg(path).arg(result);
                for (const CAlertRequest& alert : alerts->alerts())
                    line += QStringLiteral(" [%1]").arg(alert.title);
                out.append(line);
                // The function refers to the arguments of this call, so it is removed before they
                // go.
                alerts->setOnAlert({});
            };
            // The probe is the place to look at afterwards. It can lie above the requested path,
            // as /mnt/Stale/Backups does for /mnt/Stale/Backups/Docs, to show that not even the
            // first folder was made.
            auto create = [&](const QString& path, int first, const QString& probe) {
                CBackupContainer::createPathFolders(path, first);
                out.append(QStringLiteral("create %1 from %2: %3 %4")
                               .arg(path)
                               .arg(first)
                               .arg(probe)
                               .arg(QFileInfo(probe).isDir() ? QStringLiteral("made") : QStringLiteral("absent")));
            };
            // Before any root exists: not even "/Volumes" is made.
            create(QStringLiteral("/Volumes/Mac/Backups"), 0, QStringLiteral("/Volumes"));

            // These four become real mounts, while the next loop makes plain folders only. The
            // difference decides under the Linux roots, but not under /Volumes, where the folder
            // /Volumes/Mac is enough to count as a volume.
            for (const char* volume : {"/mnt/Extern", "/media/ann/Stick", "/run/media/ann/Disk", "/media/usb0"})
                sandboxMount(QString::fromUtf8(volume));
            for (const char* folder : {"/Volumes/Mac", "/mnt/Stale", "/mnt/Late", "/media/ann/Old"})
                QDir().mkpath(QString::fromUtf8(folder));

            volume(QStringLiteral("/mnt/Extern/Backups"), {0});
            volume(QStringLiteral("/media/ann/Stick/Backups"), {0});
            volume(QStringLiteral("/run/media/ann/Disk/Backups"), {0});
            volume(QStringLiteral("/media/usb0/Backups"), {0});
            volume(QStringLiteral("/Volumes/Mac/Backups"), {0});
            volume(QStringLiteral("/mnt/Stale/Backups"), {});
            volume(QStringLiteral("/media/ann/Old/Backups"), {1});
            volume(QStringLiteral("/mnt/Late/Backups"), {0, 0}, QStringLiteral("/mnt/Late"));

            create(QStringLiteral("/mnt/Extern/Backups/Docs"), 0, QStringLiteral("/mnt/Extern/Backups/Docs"));
            create(QStringLiteral("/media/usb0/Backups/Docs"), 0, QStringLiteral("/media/usb0/Backups/Docs"));
            create(QStringLiteral("/run/media/ann/Disk/a/b"), 3, QStringLiteral("/run/media/ann/Disk/a/b"));
            create(QStringLiteral("/Volumes/Mac/Backups/Docs"), 3, QStringLiteral("/Volumes/Mac/Backups/Docs"));
            create(QStringLiteral("/mnt/Stale/Backups/Docs"), 0, QStringLiteral("/mnt/Stale/Backups"));
            create(QStringLiteral("/media/ann/Old/Backups"), 0, QStringLiteral("/media/ann/Old/Backups"));
            // Here the parent folder exists but the volume's own folder does not, and it must not
            // be created. The same goes for /Volumes/Gone, although existing folders count as
            // volumes there.
            create(QStringLiteral("/media/ann/Gone/Backups"), 0, QStringLiteral("/media/ann/Gone"));
            create(QStringLiteral("/Volumes/Gone/Backups"), 0, QStringLiteral("/Volumes/Gone"));
            return out;
        },
        observed, &whyNot);
    // Where the system does not permit such a sandbox, the test is skipped with the reason given,
    // not failed.
    if (!ran)
        GTEST_SKIP() << "no mount sandbox here: " << whyNot.toStdString();
    // The lines stand in the order of the calls above, so a step added or moved there needs the
    // same change here.
    const QStringList expected = {
        "create /Volumes/Mac/Backups from 0: /Volumes absent",
        "volume /mnt/Extern/Backups -> 0",
        "volume /media/ann/Stick/Backups -> 0",
        "volume /run/media/ann/Disk/Backups -> 0",
        "volume /media/usb0/Backups -> 0",
        "volume /Volumes/Mac/Backups -> 0",
        // A folder under a Linux root is no volume until something is mounted on it.
        "volume /mnt/Stale/Backups -> 1",
        "volume /media/ann/Old/Backups -> 2 [Volume \"Old\" has not mounted.]",
        "volume /mnt/Late/Backups -> 0 [Volume \"Late\" has not mounted.] [Volume \"Late\" has not mounted.]",
        "create /mnt/Extern/Backups/Docs from 0: /mnt/Extern/Backups/Docs made",
        "create /media/usb0/Backups/Docs from 0: /media/usb0/Backups/Docs made",
        "create /run/media/ann/Disk/a/b from 3: /run/media/ann/Disk/a/b made",
        "create /Volumes/Mac/Backups/Docs from 3: /Volumes/Mac/Backups/Docs made",
        "create /mnt/Stale/Backups/Docs from 0: /mnt/Stale/Backups absent",
        "create /media/ann/Old/Backups from 0: /media/ann/Old/Backups absent",
        "create /media/ann/Gone/Backups from 0: /media/ann/Gone absent",
        "create /Volumes/Gone/Backups from 0: /Volumes/Gone absent",
    };
    EXPECT_EQ(observed, expected);
}

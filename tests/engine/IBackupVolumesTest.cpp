// The multi-volume dialogue with the real GNU tar: the driver answers tar's
// prompt for the next volume.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"

namespace {

using Op = CBackupTaskDesc;

// Runs real tar through multi-volume builds, listings and restores, and checks how its prompt for
// the next volume is answered: "n" and a file name to go on, "q" to quit. The fixture makes a
// source file of random bytes and a recording backup. buildVolumes then makes the archive, and the
// tests remove, move or block a volume before or after it. Results are read from the lines the
// recorder got, the alerts shown, the traced text and the files on disk. State left by the build
// has to be cleared where a test judges the next task alone. The volume names themselves are
// checked first, without tar.
TEST(VolumeNameTest, AdjustsTheNumberAfterTheLastN) {
    struct Case {
        QString in;
        int volume;
        bool changed;
        QString out;
    };
    // The digits after the "n" are replaced as a whole: "n9.tgz" with volume 10 becomes "n10.tgz",
    // not "n910.tgz". The flag tells whether the name was changed, so asking for the number
    // already there gives false.
    const std::vector<Case> cases = {
        {"/V/b/full20040101120000n.tar", 2, true, "/V/b/full20040101120000n2.tar"},
        {"/V/b/full20040101120000n2.tar", 3, true, "/V/b/full20040101120000n3.tar"},
        {"/V/b/incr20040517143005n9.tgz", 10, true, "/V/b/incr20040517143005n10.tgz"},
        {"/V/b/zf_vers20040101120000n.tgz", 2, true, "/V/b/zf_vers20040101120000n2.tgz"},
        {"/V/b/full20040101120000n3.tar", 3, false, "/V/b/full20040101120000n3.tar"},  // names that volume already
        {"/Vn/bn/full2004.tar", 2, false, "/Vn/bn/full2004.tar"},                      // an "n" only in the folders
        {"", 2, false, ""},
    };
    for (const Case& c : cases) {
        QString name = c.in;
        EXPECT_EQ(IBackup::adjustFileNameToVolumeNumber(name, c.volume), c.changed) << c.in.toStdString();
        EXPECT_EQ(name, c.out);
    }
    // A null string, where the table has an empty one.
    QString none;
    EXPECT_FALSE(IBackup::adjustFileNameToVolumeNumber(none, 2));
}

class IBackupVolumesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(m_work.isValid());
        // A folder whose name tar escapes in its prompt.
        m_folder = m_work.filePath(QString::fromUtf8("it's caf\xC3\xA9"));
        QDir().mkpath(m_folder);
        m_archive = m_folder + QStringLiteral("/full20040101120000n.tar");
        m_source = m_work.filePath(QStringLiteral("src"));
        QDir().mkpath(m_source);
        // A fixed seed gives the same bytes on each run. Random bytes also make a lost or swapped
        // piece of a volume show up when the restored file is compared.
        QRandomGenerator random(7);
        // With volumes of 100 KiB (102400 bytes), two hold 204800 bytes and three hold 307200, so
        // 250000 bytes and tar's headers need exactly three.
        m_data.resize(250000);
        for (char& c : m_data)
            c = char(random.bounded(256));
        QFile file(m_source + QStringLiteral("/big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_data);
        file.close();
        m_pRecorder = new CRecordingBackup(QStringLiteral("Volumes"));
        m_backup = addToRegistry(m_pRecorder);
    }

    // The first volume keeps the plain name, ending in "n.tar"; volume 2 ends in "n2.tar". This
    // relies on the function under test, so the build test also checks one name written out in
    // full.
    QString volume(int n) const {
        QString name = m_archive;
        if (n > 1)
            IBackup::adjustFileNameToVolumeNumber(name, n);
        return name;
    }

    QString writeList(const QString& name, const QStringList& selection) {
        const QString path = m_work.filePath(name);
        std::FILE* stream = std::fopen(QFile::encodeName(path).constData(), "w");
        CTarListWriter writer(stream);
        writer.writeSelection(selection);
        // Closing flushes the list to disk, which has to happen before tar opens it.
        std::fclose(stream);
        return path;
    }

    // Builds the archive in volumes of 100 KiB: three volumes.
    void buildVolumes() {
        // With -C the member is stored as plain "big.bin", so a restore can send it to another
        // folder with a -C of its own.
        const QString list =
            writeList(QStringLiteral("list"), {QStringLiteral("-C"), m_source, QStringLiteral("big.bin")});
        // Set by hand for the one backup at work; the abort test sets 2, since two are busy there.
        CBackup::m_nTarRunning = 1;
        // The 100 is the volume size in KiB. GNU tar cannot compress a multi-volume archive, hence
        // compressionNone. A failed assertion here leaves only this helper, and the calling test
        // goes on.
        ASSERT_TRUE(runTask(*m_backup, CTarCommand::build(m_archive, compressionNone, list, QString(), 100),
                            Op::opBuild, true, true));
    }

    // Tar starts its own messages with the name it was run as, so a line with that prefix is a
    // complaint and not a member name.
    bool anyDiagnostic() const {
        for (const QString& line : m_pRecorder->allLines()) {
            if (line.startsWith(registryToolPrefix()))
                return true;
        }
        return false;
    }

    QTemporaryDir m_work;
    QString m_folder;
    QString m_archive;
    QString m_source;
    QByteArray m_data;
    CRecordingBackup* m_pRecorder = nullptr;
    CObjPointer<CBackup> m_backup;
};

TEST_F(IBackupVolumesTest, ABuildGetsItsVolumesAndARestoreReadsThemBack) {
    buildVolumes();
    EXPECT_FALSE(anyDiagnostic()) << m_pRecorder->allLines().join(QLatin1Char('\n')).toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(QFileInfo::exists(volume(n))) << volume(n).toStdString();
    EXPECT_FALSE(QFileInfo::exists(volume(4)));
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/full20040101120000n2.tar")));
    const QString traced = tracedText();
    // The path must appear as it is on disk, with the quote and the é of the folder, although
    // tar's prompt shows it escaped.
    EXPECT_TRUE(traced.contains(QStringLiteral("n") + volume(2) + QStringLiteral("\n"))) << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("n") + volume(3) + QStringLiteral("\n")));
    // The prompts never reach the parser.
    for (const QString& line : m_pRecorder->allLines())
        EXPECT_FALSE(line.contains(QStringLiteral("Prepare volume"))) << line.toStdString();

    // Forget the build's lines, so that the exact comparison below sees the restore's alone.
    m_pRecorder->m_aCalls.clear();
    const QString target = m_work.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    const QString list =
        writeList(QStringLiteral("restore"), {QStringLiteral("-C"), target, QStringLiteral("big.bin")});
    CBackup::m_nTarRunning = 1;
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::restore(m_archive, list, QString(), true), Op::opRestore));
    EXPECT_FALSE(anyDiagnostic()) << m_pRecorder->allLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_pRecorder->allLines(), QStringList{QStringLiteral("big.bin")});
    QFile restored(target + QStringLiteral("/big.bin"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(restored.readAll() == m_data);
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty()) << "present volumes are not asked for";
}

TEST_F(IBackupVolumesTest, AListingMissingAVolumeQuitsWithoutAsking) {
    buildVolumes();
    ASSERT_TRUE(QFile::remove(volume(3)));
    m_pRecorder->m_aCalls.clear();
    // The build also answered with volume 2, so its log has to go before the listing's answers are
    // looked for.
    m_status.m_aLog.clear();
    CBackup::m_nTarRunning = 1;
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::listing(m_archive, true), Op::opRetrieve, true, true));
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    // Volume 2 is there and gets named; volume 3 is gone, and the answer becomes "q" with no
    // alert. A restore in the same position asks the user.
    EXPECT_TRUE(tracedText().contains(QStringLiteral("n") + volume(2) + QStringLiteral("\n")));
    EXPECT_TRUE(tracedText().contains(QStringLiteral("q\n")));
    EXPECT_TRUE(anyDiagnostic()) << "tar reports the volumes it could not read";
    EXPECT_TRUE(childProcesses().isEmpty());
}

TEST_F(IBackupVolumesTest, ARestoreMissingAVolumeAsksAndRetryFindsIt) {
    buildVolumes();
    const QString hidden = m_work.filePath(QStringLiteral("moved away"));
    // Moved and not deleted, so that the alert handler can bring it back.
    ASSERT_TRUE(QFile::rename(volume(3), hidden));
    // The user puts the volume back, then answers "Retry".
    m_pAlerts->setOnAlert([&](int) { QFile::rename(hidden, volume(3)); });
    // Answer 0 is "Retry". It is planned ahead because the alert comes up while runTask is still
    // running.
    m_pAlerts->planAlertAnswer(0);
    const QString target = m_work.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    const QString list =
        writeList(QStringLiteral("restore"), {QStringLiteral("-C"), target, QStringLiteral("big.bin")});
    CBackup::m_nTarRunning = 1;
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::restore(m_archive, list, QString(), true), Op::opRestore));
    // A single alert shows that the retry found the volume and did not ask again.
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_TRUE(m_pAlerts->alerts().first().title.contains(volume(3)))
        << m_pAlerts->alerts().first().title.toStdString();
    QFile restored(target + QStringLiteral("/big.bin"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(restored.readAll() == m_data);
}

TEST_F(IBackupVolumesTest, AbortDuringARestoreStopsEveryBackupsTasks) {
    buildVolumes();
    ASSERT_TRUE(QFile::remove(volume(3)));
    // Another backup is busy with a long task, and has one more queued.
    CObjPointer<CBackup> other = addToRegistry(new CRecordingBackup(QStringLiteral("Other")));
    const QString marker = m_work.filePath(QStringLiteral("queued task ran"));
    // The first task holds its child open, so the second has to wait in the queue. Its marker file
    // would betray it if it ever ran.
    other->m_pIBackup->startTar(chunkWriterTask({QStringLiteral("h")}), true, false, Op::opBuild);
    other->m_pIBackup->startTar({QStringLiteral("/usr/bin/touch"), QStringLiteral("--"), marker}, true, false,
                                Op::opBuild);
    registry.m_nProcessingMode = 1;
    registry.m_aProcessQueue.push_back(other);
    // Only status texts from here on count towards the two "Terminated" expected at the end.
    m_status.m_aStatus.clear();

    m_pAlerts->planAlertAnswer(1);  // "Abort"
    const QString target = m_work.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    const QString list =
        writeList(QStringLiteral("restore"), {QStringLiteral("-C"), target, QStringLiteral("big.bin")});
    CBackup::m_nTarRunning = 2;
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::restore(m_archive, list, QString(), true), Op::opRestore));
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    // The other backup's child ends on its own time, so wait for its driver first. Settling the
    // event loop then gives a wrongly started task the chance to show itself.
    EXPECT_TRUE(spinUntil([&] { return driverIdle(*other); }));
    settleEventLoop();
    EXPECT_FALSE(QFileInfo::exists(marker)) << "no queued task starts after the abort";
    EXPECT_TRUE(childProcesses().isEmpty());
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    EXPECT_EQ(m_status.statusTexts().count(QStringLiteral("Terminated")), 2);
}

TEST_F(IBackupVolumesTest, AVolumeThatCannotBeWrittenEndsTheBuild) {
    // Something in the way of the second volume: tar asks for it again and
    // again under the name the driver gave; the driver quits instead of
    // answering for ever.
    QDir().mkpath(volume(2));
    // The task counts as run even though tar fails: the assertion inside still holds, and the
    // failure shows in the diagnostics.
    buildVolumes();
    EXPECT_TRUE(anyDiagnostic());
    EXPECT_TRUE(tracedText().contains(QStringLiteral("q\n")));
    EXPECT_FALSE(QFileInfo::exists(volume(3)));
    EXPECT_TRUE(childProcesses().isEmpty());
}

}  // namespace

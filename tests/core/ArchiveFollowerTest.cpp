// The seal of an archive taken while another process writes it: the same
// as the seal of the finished file, and none when the file at the end is
// not the one that was followed.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "core/CArchiveFollower.h"
#include "core/CArchiveSeal.h"

namespace {

// Writes three pieces of 3 MiB into path, a pause after each, as a
// compressor writes an archive: a child process of its own.
void startWriter(QProcess& writer, const QString& path) {
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for i in 1 2 3; do head -c 3145728 /dev/urandom; sleep 0.3; done > \"$1\""),
                  QStringLiteral("sh"), path});
    ASSERT_TRUE(writer.waitForStarted());
}

}  // namespace

TEST(ArchiveFollowerTest, HashesWhileTheFileIsWrittenAndSealsItAsAReadAfterwards) {
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral(".vk-build-1-full.tgz"));
    const QString final = dir.filePath(QStringLiteral("full.tgz"));
    CArchiveFollower follower(written);
    QProcess writer;
    startWriter(writer, written);
    // Read while the writer is still at work.
    EXPECT_TRUE(spinUntil([&] { return follower.bytesRead() >= 3145728; }, 5000));
    EXPECT_EQ(writer.state(), QProcess::Running);
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_TRUE(QFile::rename(written, final));

    const CArchiveSeal seal = follower.finish(final);
    const CArchiveSeal read = CArchiveSeal::ofFile(final);
    ASSERT_TRUE(seal.isValid());
    EXPECT_EQ(seal.m_sFile, QStringLiteral("full.tgz"));
    EXPECT_EQ(seal.m_nSize, 3u * 3145728u);
    EXPECT_EQ(seal.m_nSize, read.m_nSize);
    EXPECT_EQ(seal.m_aDigest, read.m_aDigest);
}

TEST(ArchiveFollowerTest, NoSealWhenTheFileAtTheEndIsNotTheOneFollowed) {
    struct Case {
        const char* what;
        std::function<void(const QString& written, const QString& final)> afterWriting;
    };
    const Case cases[] = {
        {"replaced by a copy",
         [](const QString& written, const QString& final) {
             ASSERT_TRUE(QFile::copy(written, final));
             QFile::remove(written);
         }},
        {"another file put in its place",
         [](const QString& written, const QString& final) {
             ASSERT_TRUE(QFile::rename(written, final + QStringLiteral(".old")));
             ASSERT_TRUE(QFile::copy(final + QStringLiteral(".old"), final));
         }},
        {"gone", [](const QString& written, const QString&) { QFile::remove(written); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString written = dir.filePath(QStringLiteral("written.tar"));
        const QString final = dir.filePath(QStringLiteral("final.tar"));
        CArchiveFollower follower(written);
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'x'));
        file.close();
        c.afterWriting(written, final);
        EXPECT_FALSE(follower.finish(final).isValid());
    }
}

TEST(ArchiveFollowerTest, AFileThatNeverComesHasNoSealAndStopsAtOnce) {
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    {
        CArchiveFollower follower(dir.filePath(QStringLiteral("never.tgz")));
        QThread::msleep(50);
        EXPECT_FALSE(follower.finish(dir.filePath(QStringLiteral("never.tgz"))).isValid());
    }
    {
        // A build stopped before its end drops the follower unfinished.
        CArchiveFollower follower(dir.filePath(QStringLiteral("never.tgz")));
    }
    EXPECT_LT(clock.elapsed(), 2000);
}

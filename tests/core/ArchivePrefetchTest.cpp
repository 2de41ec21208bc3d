// Archives hashed ahead of their seal check: the answer is the file's own
// digest, given once, and only while the file is the one that was hashed.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "core/CArchivePrefetch.h"
#include "core/CArchiveSeal.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray pattern(char fill, qsizetype size) {
    QByteArray bytes(size, fill);
    for (qsizetype i = 0; i < size; i += 4096)
        bytes[i] = char(i / 4096);
    return bytes;
}

// Hashes archive and then a small file after it; once the small one's
// answer is taken, the archive's is ready (one thread, in order).
void prefetchAndWait(const QString& archive, const QString& after) {
    writeFile(after, "x");
    CArchivePrefetch::start({archive, after});
    quint64 size = 0;
    QByteArray digest;
    ASSERT_TRUE(CArchivePrefetch::take(after, size, digest));
}

}  // namespace

TEST(ArchivePrefetchTest, AnswersTheDigestOfTheFileHashedOnce) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("full.tgz"));
    writeFile(archive, pattern('a', 5 << 20));
    prefetchAndWait(archive, dir.filePath(QStringLiteral("later")));

    quint64 size = 0;
    QByteArray digest;
    ASSERT_TRUE(CArchivePrefetch::take(archive, size, digest));
    const CArchiveSeal read = CArchiveSeal::ofFile(archive);
    EXPECT_EQ(size, read.m_nSize);
    EXPECT_EQ(digest, read.m_aDigest);
    // Given once; and nothing for a file never asked for.
    EXPECT_FALSE(CArchivePrefetch::take(archive, size, digest));
    EXPECT_FALSE(CArchivePrefetch::take(dir.filePath(QStringLiteral("other.tgz")), size, digest));
    CArchivePrefetch::clear();
}

TEST(ArchivePrefetchTest, TheCheckReadsAFileThatChangedAfterItWasHashed) {
    struct Case {
        const char* what;
        std::function<void(const QString& archive, const QByteArray& other)> change;
    };
    const Case cases[] = {
        {"rewritten in place, same size, its time set back",
         [](const QString& archive, const QByteArray& other) {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &before), 0);
             writeFile(archive, other);
             const struct utimbuf times { before.st_atime, before.st_mtime };
             ASSERT_EQ(::utime(QFile::encodeName(archive).constData(), &times), 0);
         }},
        {"replaced by another file of the same size",
         [](const QString& archive, const QByteArray& other) {
             writeFile(archive + QStringLiteral(".new"), other);
             ASSERT_EQ(::rename(QFile::encodeName(archive + QStringLiteral(".new")).constData(),
                                QFile::encodeName(archive).constData()),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("full.tgz"));
        const QByteArray sealed = pattern('a', 1 << 20);
        writeFile(archive, sealed);
        const CArchiveSeal seal = CArchiveSeal::ofFile(archive);
        prefetchAndWait(archive, dir.filePath(QStringLiteral("later")));
        c.change(archive, pattern('b', sealed.size()));
        // The answer hashed before the change would match the seal.
        EXPECT_EQ(seal.check(dir.path()), CArchiveSeal::wrongDigest);
        CArchivePrefetch::clear();
    }
}

TEST(ArchivePrefetchTest, ClearStopsAHashInProgressAndDropsTheAnswers) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("big.tgz"));
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(16) << 30));  // 16 GiB of holes: many seconds to hash
    }
    CArchivePrefetch::start({archive});
    QElapsedTimer clock;
    clock.start();
    CArchivePrefetch::clear();
    EXPECT_LT(clock.elapsed(), 3000);
    quint64 size = 0;
    QByteArray digest;
    EXPECT_FALSE(CArchivePrefetch::take(archive, size, digest));
}

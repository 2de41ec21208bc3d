// How far a running tar has read its archive, from /proc: tar reading a
// plain archive itself, the decompressor tar starts reading a gzip archive,
// and the volumes before the one that is open.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "engine/CTarReadPosition.h"

namespace {

class CTarReadPositionTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // 3000 files of incompressible bytes with long names: tar's listing of
    // them fills a pipe long before tar reaches the end of the archive.
    QString makeArchive(const QString& name, bool compressed) {
        const QString tree = path(QStringLiteral("tree"));
        if (!QFileInfo::exists(tree)) {
            QDir().mkpath(tree);
            QRandomGenerator generator(7);
            for (int i = 0; i < 3000; ++i) {
                QFile file(tree + QStringLiteral("/a file with a rather long name to fill lines %1").arg(i));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                QByteArray bytes(2048, Qt::Uninitialized);
                for (char& byte : bytes)
                    byte = char(generator.bounded(256));
                file.write(bytes);
            }
        }
        const QString archive = path(name);
        QProcess tar;
        tar.start(QStringLiteral("tar"), {compressed ? QStringLiteral("-czf") : QStringLiteral("-cf"), archive,
                                          QStringLiteral("-C"), m_dir.path(), QStringLiteral("tree")});
        EXPECT_TRUE(tar.waitForFinished(60000));
        return archive;
    }

    // Asks until a position is found (the process has opened the file).
    static bool positionOf(CTarReadPosition& reader, qint64 pid, quint64& position) {
        for (int i = 0; i < 200; ++i) {
            if (reader.read(pid, position))
                return true;
            QThread::msleep(25);
        }
        return false;
    }
};

// tar lists the archive into a pipe nobody reads: it stops, partway, with
// the archive open (in itself, or in gzip when it decompresses).
TEST_F(CTarReadPositionTest, ARunningTarIsPartwayThroughItsArchive) {
    struct Case {
        const char* name;
        bool compressed;
    };
    for (const Case& c : {Case{"plain.tar", false}, Case{"packed.tgz", true}}) {
        SCOPED_TRACE(c.name);
        const QString archive = makeArchive(QString::fromLatin1(c.name), c.compressed);
        CTarReadPosition reader;
        reader.setFiles({archive});
        EXPECT_EQ(reader.totalBytes(), quint64(QFileInfo(archive).size()));
        QProcess tar;
        tar.start(QStringLiteral("tar"), {c.compressed ? QStringLiteral("-tzvf") : QStringLiteral("-tvf"), archive});
        ASSERT_TRUE(tar.waitForStarted());
        quint64 position = 0;
        // Asked until tar has stopped on the full pipe: the first answer
        // may come before its first read (0 bytes).
        ASSERT_TRUE(positionOf(reader, tar.processId(), position));
        for (int i = 0; i < 200; ++i) {
            QThread::msleep(25);
            quint64 later = 0;
            if (!reader.read(tar.processId(), later) || (later == position && later > 0))
                break;
            position = later;
        }
        EXPECT_GT(position, 0u);
        EXPECT_LT(position, reader.totalBytes());
        tar.kill();
        tar.waitForFinished();
        // Gone: no position.
        EXPECT_FALSE(reader.read(tar.processId(), position));
    }
}

// The second volume open at its start: the first counts whole.
TEST_F(CTarReadPositionTest, TheVolumesBeforeTheOpenOneCountWhole) {
    QFile first(path(QStringLiteral("fulln.tar")));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.write(QByteArray(10240, 'a'));
    first.close();
    QFile second(path(QStringLiteral("fulln2.tar")));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write(QByteArray(5120, 'b'));
    second.close();
    CTarReadPosition reader;
    reader.setFiles({first.fileName(), second.fileName()});
    EXPECT_EQ(reader.totalBytes(), 15360u);
    QProcess holder;
    holder.setStandardInputFile(second.fileName());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    quint64 position = 0;
    ASSERT_TRUE(positionOf(reader, holder.processId(), position));
    EXPECT_EQ(position, 10240u);
    holder.kill();
    holder.waitForFinished();
}

}  // namespace

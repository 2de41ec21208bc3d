// Writing files that are whole or untouched after a crash, on real files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/CDurableFile.h"

namespace {

// Checks atomic writes, syncs and renames on real files in a temporary folder. Each test makes its
// own files there, then reads back contents, modes and folder entries to see both the result and
// what was left behind. Failures are provoked through the file system itself, with a blocked
// temporary name, a missing folder or a missing source.
class CDurableFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    static QByteArray contents(const QString& path) {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    static int modeOf(const QString& path) {
        struct stat st {};
        // Only the permission bits are kept, without the file type; -1 stands for a failed stat.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    QStringList entries() const {
        // Hidden entries are included, so a leftover temporary file cannot go unnoticed.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir m_dir;
};

TEST_F(CDurableFileTest, AWriteReplacesTheFileWholeAndKeepsItsModes) {
    const QString file = path("info.bif");
    ASSERT_TRUE(CDurableFile::writeAtomically(file, "first", 0600));
    EXPECT_EQ(contents(file), QByteArray("first"));
    EXPECT_EQ(modeOf(file), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // No mode is passed, so the 0640 set just before has to survive the replacement.
    ASSERT_TRUE(CDurableFile::writeAtomically(file, "second"));
    EXPECT_EQ(contents(file), QByteArray("second"));
    EXPECT_EQ(modeOf(file), 0640);
    // Nothing beside it.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("info.bif")});
}

TEST_F(CDurableFileTest, AWriteThatCannotBeMadeLeavesTheFileAsItWas) {
    const QString file = path("info.bif");
    ASSERT_TRUE(CDurableFile::writeAtomically(file, "kept"));
    // The temporary name is taken by a folder that cannot be removed.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("~/inside")));
    EXPECT_FALSE(CDurableFile::writeAtomically(file, "lost"));
    EXPECT_EQ(contents(file), QByteArray("kept"));
    // No folder to write into: nothing is made.
    EXPECT_FALSE(CDurableFile::writeAtomically(path("missing/info.bif"), "x"));
    EXPECT_FALSE(QFile::exists(path("missing")));
}

TEST_F(CDurableFileTest, SyncsAndRenames) {
    const QString from = path("a.part");
    ASSERT_TRUE(CDurableFile::writeAtomically(from, "archive"));
    EXPECT_TRUE(CDurableFile::syncFile(from));
    EXPECT_TRUE(CDurableFile::syncFolder(m_dir.path()));
    EXPECT_TRUE(CDurableFile::syncFolderOf(from));
    EXPECT_FALSE(CDurableFile::syncFile(path("none")));
    ASSERT_TRUE(CDurableFile::renameDurably(from, path("a.tar")));
    EXPECT_EQ(contents(path("a.tar")), QByteArray("archive"));
    EXPECT_FALSE(QFile::exists(from));
    // The first rename took the source away, so a second one has nothing to move and must fail.
    EXPECT_FALSE(CDurableFile::renameDurably(from, path("b.tar")));
}

}  // namespace

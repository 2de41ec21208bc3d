// Narrowing files and folders to their owner, on real files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Unprivileged.h"
#include "platform/CFileModes.h"

namespace {

// An ASSERT macro leaves its function with a plain return, so this helper has to return void. The
// mode is set by chmod after the file exists, because the umask would filter a mode given at
// creation but does not touch chmod.
void makeFile(const QString& path, int mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

void makeFolder(const QString& path, int mode) {
    // QDir::mkdir makes one level only, so the parent has to be there already.
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

class CFileModesTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    QTemporaryDir m_dir;
};

TEST_F(CFileModesTest, NarrowingTakesTheGroupAndOthersBitsOnly) {
    struct Case {
        const char* name;
        bool folder;
        int before;
        bool narrowed;
        int after;
    };
    // Only the bits of 077 are taken away, and none is added: 02775 becomes 02700 with setgid
    // kept, and 0444 becomes 0400 without gaining a write bit.
    const Case cases[] = {
        {"open folder", true, 0755, true, 0700},     {"group folder with setgid", true, 02775, true, 02700},
        {"private folder", true, 0700, false, 0700}, {"open file", false, 0644, true, 0600},
        {"read-only file", false, 0444, true, 0400}, {"private file", false, 0600, false, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(c.name);
        if (c.folder)
            makeFolder(target, c.before);
        else
            makeFile(target, c.before);
        // The answer tells whether the mode was changed, so a folder already at 0700 gives false
        // although it is private.
        EXPECT_EQ(CFileModes::narrowToOwner(target), c.narrowed);
        EXPECT_EQ(modeOf(target), c.after);
    }
    EXPECT_FALSE(CFileModes::narrowToOwner(path("missing")));
    EXPECT_FALSE(CFileModes::narrowToOwner(QString()));
}

// A link is not followed: what it points to may not be the user's to narrow.
TEST_F(CFileModesTest, ALinkIsLeftAlone) {
    makeFile(path("target"), 0644);
    ASSERT_TRUE(QFile::link(path("target"), path("link")));
    EXPECT_FALSE(CFileModes::narrowToOwner(path("link")));
    EXPECT_EQ(modeOf(path("target")), 0644);
}

// Where the mode cannot be changed (here: a folder of another user, as on a
// file system without Unix modes) narrowing answers false and nothing else
// happens.
TEST_F(CFileModesTest, ARefusedChangeIsNoError) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    // With 0777 the folder is open to the ordinary user, so ownership alone makes the chmod fail.
    makeFolder(path("theirs"), 0777);
    makeReachable(m_dir.path());
    const int rc = runUnprivileged([&] {
        const bool narrowed = CFileModes::narrowToOwner(path("theirs"));
        // Here true means that the folder is there, not that it is private: its mode is still 0777
        // afterwards.
        const bool made = CFileModes::makePrivateFolder(path("theirs"));
        return (!narrowed && made && modeOf(path("theirs")) == 0777) ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CFileModesTest, APrivateFolderIsMadeOrNarrowed) {
    // Under this umask a plain mkdir would give 0755, so 0700 has to come from makePrivateFolder
    // itself. The umask belongs to the whole process and is put back at the end.
    const mode_t saved = ::umask(022);
    EXPECT_TRUE(CFileModes::makePrivateFolder(path("new")));
    EXPECT_EQ(modeOf(path("new")), 0700);
    makeFolder(path("old"), 0755);
    EXPECT_TRUE(CFileModes::makePrivateFolder(path("old")));
    EXPECT_EQ(modeOf(path("old")), 0700);
    makeFile(path("file"), 0644);
    // A file in the place of the folder is refused, and so is a path whose parent does not exist.
    EXPECT_FALSE(CFileModes::makePrivateFolder(path("file")));
    EXPECT_FALSE(CFileModes::makePrivateFolder(path("missing/child")));
    ::umask(saved);
}

}  // namespace

// The tar log parser on the output of the real GNU tar (C locale, full
// times) over trees made here, and on lines that test one rule each.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CFinderInfo.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

using Op = CBackupTaskDesc;

// tar's C-locale escapes undone: "\\", the C escapes, and octal bytes
// (UTF-8 of names outside ASCII). The driver does the same for the parser.
QString decodeTarEscapes(const QByteArray& line) {
    // The result is collected as bytes and decoded at the very end, because a letter outside ASCII
    // arrives as several escapes: "\303\251" is one "é".
    QByteArray bytes;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        // A backslash at the very end of the line has nothing to escape and is copied like any
        // other character.
        if (c != '\\' || i + 1 >= line.size()) {
            bytes.append(c);
            continue;
        }
        const char next = line.at(++i);
        if (next >= '0' && next <= '7') {
            int value = 0, digits = 0;
            // The step back puts i on the backslash again, so that the loop, which looks at i + 1,
            // sees the first digit too.
            --i;
            // At most three digits belong to one escape: "\303" gives 3, then 24, then 195, and
            // "\1012" is the letter "A" followed by the digit 2.
            while (digits < 3 && i + 1 < line.size() && line.at(i + 1) >= '0' && line.at(i + 1) <= '7') {
                value = value * 8 + (line.at(++i) - '0');
                ++digits;
            }
            bytes.append(char(value));
            continue;
        }
        switch (next) {
        case '\\':
            bytes.append('\\');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 't':
            bytes.append('\t');
            break;
        case 'a':
            bytes.append('\a');
            break;
        case 'b':
            bytes.append('\b');
            break;
        case 'f':
            bytes.append('\f');
            break;
        case 'r':
            bytes.append('\r');
            break;
        case 'v':
            bytes.append('\v');
            break;
        default:
            // An escape that is not known here keeps its backslash, so nothing of the name is
            // lost.
            bytes.append('\\').append(next);
            break;
        }
    }
    return QString::fromUtf8(bytes);
}

// Runs the real GNU tar in the C locale; its output lines, decoded.
QStringList runTar(const QStringList& arguments, int* exitCode = nullptr) {
    // The locale is fixed because the parser matches English messages and escaped names.
    // TAR_OPTIONS is removed because tar would add the options found there to each call.
    QProcess tar;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("TAR_OPTIONS"));
    tar.setProcessEnvironment(environment);
    // Diagnostics go to the error channel and member lines to the output. Merged, both reach the
    // caller in one list.
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral(VK_GNU_TAR), arguments);
    // The exit code and the output are read only after this wait, which ends after two minutes at
    // the latest.
    tar.waitForFinished(120000);
    if (exitCode)
        *exitCode = tar.exitCode();
    QStringList lines;
    // The lines are split before the escapes are undone. The other way round, a line break inside
    // a file name would cut its line in two.
    for (const QByteArray& line : tar.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(decodeTarEscapes(line));
    }
    return lines;
}

// Visits an item before its children and goes down through every level, which works because an
// item is itself a container. The container passed in is not visited.
void forEachItem(const CBackupItemsContainer& container, const std::function<void(const CBackupItem&)>& fn) {
    for (const auto& item : container.m_aItems) {
        fn(*item);
        forEachItem(*item, fn);
    }
}

// Searches the whole tree without using its sort order, so it can check the parser's results
// independently of the parser's own search.
CObjPointer<CBackupItem> findPath(const CBackupItemsContainer& container, const QString& storedPath) {
    for (const auto& item : container.m_aItems) {
        // A top-level item has no parent and is never returned, though its children are searched.
        // Tests take top-level items from m_aItems instead.
        if (item->m_pParent && item->m_sPath == storedPath)
            return item;
        if (CObjPointer<CBackupItem> found = findPath(*item, storedPath))
            return found;
    }
    // An empty pointer means that no item has the path, and tests use it as a plain true or false.
    return {};
}

// The date the parser gives a file: tar's wall-clock time of its
// modification (local time of the tar process) taken as UTC.
QDateTime archivedDate(const QString& path) {
    // lstat gives the times of a symbolic link itself, where stat would give those of the file it
    // leads to.
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    // Fractions of a second are dropped. With a clock two hours ahead of UTC, a file changed at
    // 12:30 UTC shows as 14:30 in tar's listing and is expected as 14:30 UTC.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// Each test gets a new, empty backup named "Docs" and feeds it lines, either from the real tar or
// written by hand.
class TarLogTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // The registry is shared by the whole program, so the tool is set anew for each test.
        CBackupContainer::m_globalBackupContainer.m_sTarTool = QStringLiteral(VK_GNU_TAR);
        m_backup = new CBackup(QStringLiteral("Docs"));
    }
    void TearDown() override {
        // The backup is let go before the base class cleans up, the reverse of the order in SetUp.
        m_backup.reset();
        TempHome::TearDown();
    }

    // A tree with the names that are hard on a parser, below HOME/src/Docs.
    void makeTree() {
        writeFile(QStringLiteral("src/Docs/a b.txt"), "12345");
        writeFile(QStringLiteral("src/Docs/quote\"d.txt"), "q");
        writeFile(QStringLiteral("src/Docs/it's.txt"), "apostrophe");
        writeFile(QStringLiteral("src/Docs/back\\slash.txt"), "bs");
        writeFile(QStringLiteral("src/Docs/caf\u00e9/\u00e9t\u00e9.txt"), "utf-8");
        writeFile(QStringLiteral("src/Docs/sub/deep/f.txt"), "deep file");
        // Blanks also separate the columns of a line, so a blank at the start of a name must not
        // be skipped along with them.
        writeFile(QStringLiteral("src/Docs/ lead.txt"), "leading blank");
        // The arrow is part of this plain file's name. Only in the line of a symbolic link does it
        // separate the name from the target.
        writeFile(QStringLiteral("src/Docs/arrow -> no link.txt"), "arrow");
        writeFile(QStringLiteral("src/Docs/._a b.txt"), "apple double");
        const QString zero = writeFile(QStringLiteral("src/Docs/zero"), "whole second");
        // A whole-second time: tar pads its shorter stamp during a build.
        struct timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
        // The other files have just been written and usually carry a fraction of a second, so
        // their stamps are wider than this one.
        utimensat(AT_FDCWD, QFile::encodeName(zero).constData(), times, 0);
        // In a listing the link reads "Docs/lnk -> a b.txt", and the item must end up with "lnk"
        // alone.
        ASSERT_EQ(symlink("a b.txt", QFile::encodeName(homePath(QStringLiteral("src/Docs/lnk"))).constData()), 0);
        // Two names now share one file. Which of them tar lists as the link depends on the order
        // in which it reads the folders.
        ASSERT_EQ(link(QFile::encodeName(homePath(QStringLiteral("src/Docs/sub/deep/f.txt"))).constData(),
                       QFile::encodeName(homePath(QStringLiteral("src/Docs/hard"))).constData()),
                  0);
    }

    // The members of an archive with the "/" of folders removed.
    static QStringList members(const QString& archive) {
        // The names come from tar's short listing, which has no columns to parse, so they can
        // serve as the reference for the long one.
        QStringList names;
        for (const QString& line : runTar({QStringLiteral("-tf"), archive}))
            names.append(CPath::withoutTrailingSlash(line));
        return names;
    }

    // The list is taken by value because the parser removes the lines it has read. All lines are
    // asked for, so none may be left over.
    bool process(QStringList lines, Op::TaskOperation operation, bool logDiagnostics = true) {
        const bool ok = m_backup->onflyTarLogProcessing(lines, lines.size(), logDiagnostics, operation);
        EXPECT_TRUE(lines.isEmpty());
        return ok;
    }

    // Every container holds its children once (ignoring case), in order.
    static void expectNoDuplicates(const CBackupItemsContainer& container) {
        // Each neighbour must be strictly less than the next, which tests the order and the
        // duplicates together: of two names that differ only in case, neither is less.
        for (size_t i = 1; i < container.m_aItems.size(); ++i) {
            EXPECT_TRUE(CBackupItem::lessFunc(container.m_aItems[i - 1], container.m_aItems[i]))
                << container.m_aItems[i]->m_sPath.toStdString();
        }
        for (const auto& item : container.m_aItems)
            expectNoDuplicates(*item);
    }

    // Top-level items are counted too, so a tree of one folder with two files gives 3.
    size_t countItems() const {
        size_t count = 0;
        forEachItem(*m_backup, [&](const CBackupItem&) { ++count; });
        return count;
    }

    CObjPointer<CBackup> m_backup;
};

}  // namespace

TEST_F(TarLogTest, ListingBuildsTheTreeOfTheArchive) {
    makeTree();
    const QString archive = homePath(QStringLiteral("a.tar"));
    int exitCode = -1;
    // With -C the member names begin at "Docs", the name of the top-level item, and not at the
    // root of the disk.
    runTar(
        {QStringLiteral("-cf"), archive, QStringLiteral("-C"), homePath(QStringLiteral("src")), QStringLiteral("Docs")},
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Owner and group as digits, as tar shows them without names.
    const QStringList listing =
        runTar({QStringLiteral("-tvvf"), archive, QStringLiteral("--full-time"), QStringLiteral("--numeric-owner")});
    ASSERT_FALSE(listing.isEmpty());
    // Makes sure that the listing has the form this test is about, digits for owner and group,
    // before the parser is judged by it.
    ASSERT_TRUE(listing.front().contains(QRegularExpression(QStringLiteral("^\\S+ \\d+/\\d+ "))))
        << listing.front().toStdString();

    m_backup->addItemFromDisk(homePath(QStringLiteral("src/Docs")));
    // Adding the folder makes only the top-level item, so everything found below it later was made
    // from the listing.
    ASSERT_TRUE(m_backup->m_aItems.front()->m_aItems.empty());
    EXPECT_TRUE(process(listing, Op::opRetrieve));

    ASSERT_EQ(m_backup->m_aItems.size(), 1u) << "no top-level item is ever made";
    expectNoDuplicates(*m_backup);
    const QStringList names = members(archive);
    for (const QString& member : names) {
        SCOPED_TRACE(member.toStdString());
        // AppleDouble files are members of the archive, but the parser makes no items for them.
        if (CPath::lastComponent(member).startsWith(QLatin1String("._"))) {
            EXPECT_FALSE(findPath(*m_backup, member));
            continue;
        }
        // findPath never returns a top-level item, so "Docs" itself is taken from the front of the
        // list.
        const CObjPointer<CBackupItem> item =
            member == QLatin1String("Docs") ? m_backup->m_aItems.front() : findPath(*m_backup, member);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive));
        const QString onDisk = homePath(QStringLiteral("src/") + member);
        EXPECT_EQ(item->m_pModificationDate, archivedDate(onDisk));
        const QFileInfo info(onDisk);
        // The link is asked for first, because isDir follows a link and would call a link to a
        // folder a folder.
        if (info.isSymLink()) {
            EXPECT_TRUE(item->hasAttr(CBackupItem::attrSymLink));
        } else if (info.isDir()) {
            EXPECT_TRUE(item->hasAttr(CBackupItem::attrDirectory));
        } else if (member != QLatin1String("Docs/hard") && member != QLatin1String("Docs/sub/deep/f.txt")) {
            // The size is left out for both hard-linked names, since either can be the one listed
            // as "link to" without the size of the file.
            EXPECT_EQ(item->m_nSize, quint64(info.size()));
        }
    }
    // The loop above shows that each member has its item. This walk goes the other way and looks
    // for items that are too many or have part of a link's line in their name.
    size_t total = 0;
    forEachItem(*m_backup, [&](const CBackupItem& item) {
        ++total;
        EXPECT_FALSE(item.getName().startsWith(QLatin1String("._"))) << item.m_sPath.toStdString();
        EXPECT_FALSE(item.getName().contains(QLatin1String(" link to "))) << item.m_sPath.toStdString();
        EXPECT_FALSE(item.getName().contains(QLatin1String(" -> a b"))) << item.m_sPath.toStdString();
    });
    // Every member but the AppleDouble file.
    EXPECT_EQ(total, size_t(names.size() - 1));
    EXPECT_TRUE(findPath(*m_backup, QStringLiteral("Docs/arrow -> no link.txt"))) << "only links lose \" -> \"";
    EXPECT_TRUE(findPath(*m_backup, QStringLiteral("Docs/ lead.txt")));

    // The same listing again changes nothing.
    EXPECT_TRUE(process(runTar({QStringLiteral("-tvvf"), archive, QStringLiteral("--full-time")}), Op::opRetrieve));
    // This second listing was made without --numeric-owner, so the owner column may now hold
    // names, and still no item is made twice.
    EXPECT_EQ(countItems(), total);
}

TEST_F(TarLogTest, MissingLevelsAreMadeInOrder) {
    makeTree();
    const QString archive = homePath(QStringLiteral("a.tar"));
    // Only the two files are named to tar, so the archive has no entries for the folders above
    // them.
    runTar({QStringLiteral("-cf"), archive, QStringLiteral("-C"), homePath(QStringLiteral("src")),
            QStringLiteral("Docs/caf\u00e9/\u00e9t\u00e9.txt"), QStringLiteral("Docs/sub/deep/f.txt")});
    const QStringList listing = runTar({QStringLiteral("-tvvf"), archive, QStringLiteral("--full-time")});
    ASSERT_EQ(listing.size(), 2);

    m_backup->addItemFromDisk(homePath(QStringLiteral("src/Docs")));
    // The second line goes first, and with it alone the parser has to make "sub" and "deep" on the
    // way to the file.
    EXPECT_TRUE(process({listing.at(1)}, Op::opRetrieve));
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    ASSERT_EQ(top->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> sub = top->m_aItems.front();
    ASSERT_EQ(sub->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> deep = sub->m_aItems.front();
    ASSERT_EQ(deep->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> file = deep->m_aItems.front();
    EXPECT_EQ(sub->m_sPath, QStringLiteral("Docs/sub"));
    EXPECT_EQ(deep->m_sPath, QStringLiteral("Docs/sub/deep"));
    EXPECT_EQ(file->m_sPath, QStringLiteral("Docs/sub/deep/f.txt"));
    // Only the member itself takes what its line says.
    EXPECT_TRUE(file->hasAttr(CBackupItem::attrInArchive));
    // The file holds "deep file", which is 9 bytes.
    EXPECT_EQ(file->m_nSize, 9u);
    EXPECT_EQ(file->m_pModificationDate, archivedDate(homePath(QStringLiteral("src/Docs/sub/deep/f.txt"))));
    // No line described these folders, so they are known as folders but have neither a date nor
    // the mark of being in the archive.
    for (const CObjPointer<CBackupItem>& level : {sub, deep}) {
        EXPECT_TRUE(level->hasAttr(CBackupItem::attrDirectory));
        EXPECT_FALSE(level->hasAttr(CBackupItem::attrInArchive));
        EXPECT_FALSE(level->m_pModificationDate.isValid());
    }

    // The next call adds to the tree the first one left, with a new folder next to "sub".
    EXPECT_TRUE(process({listing.at(0)}, Op::opRetrieve));
    EXPECT_TRUE(findPath(*m_backup, QStringLiteral("Docs/caf\u00e9/\u00e9t\u00e9.txt")));
}

TEST_F(TarLogTest, BuildOutputFindsEveryItemOfTheScannedTree) {
    makeTree();
    m_backup->m_nFilters = 0;  // the AppleDouble file is in the tree too
    m_backup->addItemFromDisk(homePath(QStringLiteral("src/Docs")));
    // The scan makes the items beforehand. During a build the parser should only find and mark
    // them.
    m_backup->refreshFromDisk(m_backup.get(), true, true, true);
    const size_t before = countItems();
    // A scan that found nothing would make the comparison of counts below worthless. The tree
    // holds 16 items: ten files, two links, three folders and "Docs".
    ASSERT_GT(before, 10u);

    const QString archive = homePath(QStringLiteral("b.tar"));
    int exitCode = -1;
    // Owner and group are set to fixed digits, so the line's form does not depend on who runs the
    // test.
    const QStringList output =
        runTar({QStringLiteral("-cvvf"), archive, QStringLiteral("--full-time"), QStringLiteral("--owner=1000"),
                QStringLiteral("--group=1000"), QStringLiteral("--numeric-owner"), QStringLiteral("-C"),
                homePath(QStringLiteral("src")), QStringLiteral("Docs")},
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    // tar prints fractions of a second while building, and pads the
    // whole-second stamp of "zero" to the width of the others.
    const auto zeroLine = std::find_if(output.begin(), output.end(),
                                       [](const QString& line) { return line.endsWith(QLatin1String("Docs/zero")); });
    ASSERT_NE(zeroLine, output.end());
    // Two blanks after the seconds show that the stamp was really padded. The parser must take
    // neither of them for the start of the name.
    EXPECT_TRUE(zeroLine->contains(QLatin1String(":00  "))) << zeroLine->toStdString();
    EXPECT_TRUE(output.front().contains(QLatin1String(" 1000/1000 "))) << output.front().toStdString();

    EXPECT_TRUE(process(output, Op::opBuild));
    // A misread name would have added an item or left one unmarked. The count catches the first
    // and the loop below the second.
    EXPECT_EQ(countItems(), before) << "every member was found; nothing was invented";
    forEachItem(*m_backup, [&](const CBackupItem& item) {
        SCOPED_TRACE(item.m_sPath.toStdString());
        EXPECT_TRUE(item.hasAttr(CBackupItem::attrInArchive));
        // getAbsolutePath leads back to the file on disk, so each date is compared with the source
        // that was archived.
        EXPECT_EQ(item.m_pModificationDate, archivedDate(item.getAbsolutePath()));
        if (!item.hasAttr(CBackupItem::attrDirectory) && !item.hasAttr(CBackupItem::attrSymLink)) {
            // Both names of the hard-linked file keep the file's size.
            EXPECT_EQ(item.m_nSize, quint64(QFileInfo(item.getAbsolutePath()).size()));
        }
    });
    EXPECT_TRUE(m_backup->m_aItems.front()->hasAttr(CBackupItem::attrInArchive));
}

TEST_F(TarLogTest, DiagnosticsAndUnreadableLinesFailTheTask) {
    int exitCode = 0;
    // The archive is to hold one file that does not exist, so the first line tar gives is a
    // diagnostic and not a member.
    const QStringList output = runTar(
        {QStringLiteral("-cvvf"), homePath(QStringLiteral("c.tar")), homePath(QStringLiteral("missing"))}, &exitCode);
    ASSERT_NE(exitCode, 0);
    ASSERT_FALSE(output.isEmpty());
    // A diagnostic begins with the name tar was called by, here its full path. The lines written
    // by hand below use the same start.
    ASSERT_TRUE(output.front().startsWith(QStringLiteral(VK_GNU_TAR ":"))) << output.front().toStdString();

    struct Case {
        const char* what;
        QStringList lines;
        // When this is false, a diagnostic still fails the task but is not logged again. A line
        // that cannot be parsed is logged in either case.
        bool logDiagnostics;
        bool ok;
        QStringList logged;
        // The expected flag of each logged line: set for the parser's own messages, not set for
        // text passed on from tar.
        bool withTime;
    };
    // This line ends after the date. The next one has all columns but no name, and both must be
    // refused.
    const QString unreadable = QStringLiteral("-rw-r--r-- ann/staff 12 2004-05-17");
    const QString nameless = QStringLiteral("-rw-r--r-- ann/staff 12 2004-05-17 14:30:05");
    const Case cases[] = {
        {"diagnostic, logged", {output.front()}, true, false, {output.front() + QLatin1Char('\n')}, false},
        {"diagnostic, output already traced", {output.front()}, false, false, {}, false},
        {"a line missing its fields",
         {unreadable},
         false,
         false,
         {QStringLiteral("Failed on parsing tar log string:\"%1\"\n").arg(unreadable)},
         true},
        {"a line missing its name",
         {nameless},
         true,
         false,
         {QStringLiteral("Failed on parsing tar log string:\"%1\"\n").arg(nameless)},
         true},
        {"short lines are skipped", {QString(), QStringLiteral("x")}, true, true, {}, false},
        // A file system without extended attributes has none to lose.
        {"no attributes where the file lies",
         {QStringLiteral(VK_GNU_TAR ": Docs/a.txt: Warning: Cannot flistxattr: Operation not supported")},
         true,
         true,
         {},
         false},
        {"attributes that cannot be read",
         {QStringLiteral(VK_GNU_TAR ": Docs/a.txt: Warning: Cannot flistxattr: Permission denied")},
         true,
         false,
         {QStringLiteral(VK_GNU_TAR ": Docs/a.txt: Warning: Cannot flistxattr: Permission denied\n")},
         false},
        {"a member of no top-level item",
         {QStringLiteral("-rw-r--r-- ann/staff 12 2004-05-17 14:30:05 Elsewhere/a.txt")},
         true,
         true,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log belongs to the fixture and would still hold the lines of the case before.
        m_status.m_aLog.clear();
        // The parser empties the list it is given, so each case works on a copy.
        QStringList lines = c.lines;
        EXPECT_EQ(m_backup->onflyTarLogProcessing(lines, lines.size(), c.logDiagnostics, Op::opBuild), c.ok);
        EXPECT_TRUE(lines.isEmpty());
        QStringList logged;
        for (const auto& line : m_status.m_aLog) {
            logged.append(line.text);
            EXPECT_EQ(line.flag, c.withTime);
        }
        EXPECT_EQ(logged, c.logged);
    }
}

// Which diagnostics mean that the archive being written is cut off (the
// build then makes no archive) and which leave it whole (a warning). A file
// whose name holds the words of a fatal reason is still only a warning.
TEST_F(TarLogTest, OnlyWriteErrorsAndFatalStopsBreakTheArchive) {
    const QString tar = QStringLiteral(VK_GNU_TAR ": ");
    // The last three rows put the words of a fatal reason into the name or the middle of a
    // warning, where they must not count. The gzip row has no tar prefix and still counts, because
    // the compressor's output ends up in the archive.
    const struct {
        QString line;
        bool broken;
    } cases[] = {
        {tar + QStringLiteral("Error is not recoverable: exiting now"), true},
        {tar + QStringLiteral("/b/full.tar: Cannot write: No space left on device"), true},
        {tar + QStringLiteral("/b/full.tar: Cannot write: Broken pipe"), true},
        {tar + QStringLiteral("/b/full.tar: Wrote only 4096 of 10240 bytes"), true},
        {tar + QStringLiteral("Child returned status 1"), true},
        {QStringLiteral("gzip: stdout: No space left on device"), true},
        {tar + QStringLiteral("Tree/secret.txt: Cannot open: Permission denied"), false},
        {tar + QStringLiteral("Tree/a.txt: file changed as we read it"), false},
        {tar + QStringLiteral("Exiting with failure status due to previous errors"), false},
        {tar + QStringLiteral("Tree/No space left on device: Cannot open: Permission denied"), false},
        {tar + QStringLiteral("Tree/x: Cannot write: y: file changed as we read it"), false},
        {tar + QStringLiteral("Tree/Error is not recoverable: exiting now.txt: Cannot open: Permission denied"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The state carries over from call to call, so without a reset a warning could still show
        // the broken mark of the row before.
        m_backup->resetTarLogState();
        QStringList lines{c.line};
        // Every one of these lines fails the task. Only the mark checked next tells a cut-off
        // archive from a whole one.
        EXPECT_FALSE(m_backup->onflyTarLogProcessing(lines, lines.size(), false, Op::opBuild));
        EXPECT_EQ(m_backup->m_bTarArchiveBroken, c.broken);
    }
}

TEST_F(TarLogTest, ConsumesOnlyTheLinesAskedFor) {
    // The folder need not exist: the item takes its name from the path. With nothing on disk to
    // ask, the folder attribute is set by hand below.
    m_backup->addItemFromDisk(QStringLiteral("/Users/ann/Docs"));
    const QString a = QStringLiteral("-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Docs/a");
    const QString b = QStringLiteral("-rw-r--r-- ann/staff 2 2004-05-17 14:30:05 Docs/b");
    m_backup->m_aItems.front()->setAttr(CBackupItem::attrDirectory, true);

    QStringList log{a, b};
    // Two lines are there and one is asked for, so the second must stay in the list for a later
    // call.
    EXPECT_TRUE(m_backup->onflyTarLogProcessing(log, 1, true, Op::opRetrieve));
    EXPECT_EQ(log, QStringList{b});
    EXPECT_EQ(m_backup->m_aItems.front()->m_aItems.size(), 1u);
    // Asking for 10 lines when one is left is allowed: the parser stops at the end of the list.
    EXPECT_TRUE(m_backup->onflyTarLogProcessing(log, 10, true, Op::opRetrieve));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(m_backup->m_aItems.front()->m_aItems.size(), 2u);

    // Tasks without long or short lines drop them unread.
    log = QStringList{QStringLiteral("-rw-r--r-- ann/staff 3 2004-05-17 14:30:05 Docs/c"), QStringLiteral("garbage")};
    // Neither line has any effect: the first makes no item, and the second, which no parser could
    // read, does not fail the task.
    EXPECT_TRUE(m_backup->onflyTarLogProcessing(log, 2, true, Op::opNone));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(m_backup->m_aItems.front()->m_aItems.size(), 2u);
}

// Each row feeds one line to a new tree and checks which item took it, and with what size, date
// and kind.
TEST_F(TarLogTest, LongLineRules) {
    struct Case {
        const char* what;
        const char* line;
        const char* path;  // the item that takes the line; nullptr: none
        // The value 77 is what three items hold before the line is read. It stays where the line's
        // size column is not the size of the file, as with a hard link or a device.
        quint64 size;
        QDateTime date;
        quint32 flags;
    };
    // All readable stamps give this one date, since a fraction such as ".041273182" is dropped.
    const QDateTime when(QDate(2004, 5, 17), QTime(14, 30, 5), Qt::UTC);
    const Case cases[] = {
        {"owner with digits", "-rw-r--r-- ann2/staff 12 2004-05-17 14:30:05 Docs/a.txt", "Docs/a.txt", 12, when, 0},
        {"numeric owner", "-rw-r--r-- 1000/1000 12 2004-05-17 14:30:05 Docs/a.txt", "Docs/a.txt", 12, when, 0},
        {"fraction of a second", "-rw-r--r-- ann/staff 3 2004-05-17 14:30:05.041273182 Docs/f", "Docs/f", 3, when, 0},
        {"blanks in the name", "-rw-r--r-- ann/staff 3 2004-05-17 14:30:05 Docs/x  y ", "Docs/x  y ", 3, when, 0},
        {"symbolic link", "lrwxrwxrwx ann/staff 0 2004-05-17 14:30:05 Docs/l -> a.txt", "Docs/l", 0, when,
         CBackupItem::attrSymLink},
        {"hard link", "hrw-r--r-- ann/staff 0 2004-05-17 14:30:05 Docs/h link to Docs/a.txt", "Docs/h", 77, when, 0},
        {"device", "crw-rw-rw- root/root 1,3 2004-05-17 14:30:05 Docs/null", "Docs/null", 77, when, 0},
        {"folder", "drwxr-xr-x ann/staff 0 2004-05-17 14:30:05 Docs/dir/", "Docs/dir", 0, when,
         CBackupItem::attrDirectory},
        {"bundle", "drwxr-xr-x ann/staff 0 2004-05-17 14:30:05 Docs/Mail.app", "Docs/Mail.app", 0, when,
         CBackupItem::attrDirectory | CBackupItem::attrPackage},
        {"case differs", "-rw-r--r-- ann/staff 5 2004-05-17 14:30:05 DOCS/Existing.TXT", "Docs/existing.txt", 5, when,
         0},
        {"no date", "-rw-r--r-- ann/staff 5 yesterday noon Docs/n", "Docs/n", 5, QDateTime(), 0},
        // Digits past what a number holds are no date (they overflowed).
        {"year too long", "-rw-r--r-- ann/staff 5 2026777777777-05-17 14:30:05 Docs/y", "Docs/y", 5, QDateTime(), 0},
        // Builds that keep extended attributes mark a member that has some
        // with "*" after its mode, one with an ACL with "+".
        {"attributes", "-rw-r--r--* ann/staff 6 2004-05-17 14:30:05.5 Docs/tagged", "Docs/tagged", 6, when, 0},
        {"folder with an ACL", "drwxrwxr-x+ ann/staff 0 2004-05-17 14:30:05 Docs/shared/", "Docs/shared", 0, when,
         CBackupItem::attrDirectory},
        {"link with attributes", "lrwxrwxrwx* ann/staff 0 2004-05-17 14:30:05 Docs/m -> a.txt", "Docs/m", 0, when,
         CBackupItem::attrSymLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new backup for each row keeps the count of items at the end independent of the rows
        // before.
        m_backup = new CBackup(QStringLiteral("Docs"));
        m_backup->addItemFromDisk(QStringLiteral("/Users/ann/Docs"));
        const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
        top->setAttr(CBackupItem::attrDirectory, true);
        // These three items are there before the line comes, for the rows in which the parser must
        // find an item instead of making one.
        for (const char* name : {"Docs/existing.txt", "Docs/h", "Docs/null"})
            top->insertNewItem(QString::fromUtf8(name), top)->m_nSize = 77;

        // Asked before the line is parsed, because afterwards the item exists in any case.
        const bool existed = bool(findPath(*m_backup, QString::fromUtf8(c.path)));
        EXPECT_TRUE(process({QString::fromUtf8(c.line)}, Op::opRetrieve));
        const CObjPointer<CBackupItem> item = findPath(*m_backup, QString::fromUtf8(c.path));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive));
        EXPECT_EQ(item->m_nSize, c.size);
        EXPECT_EQ(item->m_pModificationDate, c.date);
        const quint32 kinds = CBackupItem::attrSymLink | CBackupItem::attrDirectory | CBackupItem::attrPackage;
        // Only the bits for the kind are compared. The mark of being in the archive is set as well
        // and has its own check above.
        EXPECT_EQ(item->m_nAttributes & kinds, c.flags);
        // The line "DOCS/Existing.TXT" must find "Docs/existing.txt" and leave 3 items, while a
        // new name such as "Docs/f" makes the fourth.
        EXPECT_EQ(top->m_aItems.size(), existed ? 3u : 4u) << "one item per member";
    }
}

// The lines hold AppleDouble names, paths with "..", and members outside "Docs". None of them may
// make an item for the member itself.
TEST_F(TarLogTest, NamesThatMustNotMakeItems) {
    m_backup->addItemFromDisk(QStringLiteral("/Users/ann/Docs"));
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    top->setAttr(CBackupItem::attrDirectory, true);
    const char* lines[] = {
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Docs/._b.txt",
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Docs/sub/._c.txt",
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Docs/../escape.txt",
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Docs/./x/../../y",
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 Other/a.txt",
        "-rw-r--r-- ann/staff 1 2004-05-17 14:30:05 /Docs2/a.txt",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // Such names are passed over without an error, so the task still counts as good.
        EXPECT_TRUE(process({QString::fromUtf8(line)}, Op::opRetrieve));
    }
    EXPECT_EQ(m_backup->m_aItems.size(), 1u);
    // One child is right: "sub" was made on the way to "._c.txt" before that name was refused. No
    // "x" may come from the path with "..".
    ASSERT_EQ(top->m_aItems.size(), 1u);
    EXPECT_EQ(top->m_aItems.front()->m_sPath, QStringLiteral("Docs/sub")) << "the folder above the refused name";
    EXPECT_TRUE(top->m_aItems.front()->m_aItems.empty());
}

TEST_F(TarLogTest, AbsoluteMembersOfTheRootFolder) {
    // With the root folder as the top-level item, member names begin with "/", and so do the
    // stored paths of the items below it.
    m_backup->addItemFromDisk(QStringLiteral("/"));
    const CObjPointer<CBackupItem> root = m_backup->m_aItems.front();
    EXPECT_TRUE(process({QStringLiteral("crw-rw-rw- root/root 1,3 2004-05-17 14:30:05 /dev/null"),
                         QStringLiteral("-rw-r--r-- root/root 9 2004-05-17 14:30:05 /etc/hostname")},
                        Op::opRetrieve));
    const CObjPointer<CBackupItem> dev = findPath(*m_backup, QStringLiteral("/dev"));
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->hasAttr(CBackupItem::attrDirectory));
    const CObjPointer<CBackupItem> null = findPath(*m_backup, QStringLiteral("/dev/null"));
    ASSERT_TRUE(null);
    // The root's own slash must not be doubled when the path is put together.
    EXPECT_EQ(null->getAbsolutePath(), QStringLiteral("/dev/null"));
    EXPECT_EQ(findPath(*m_backup, QStringLiteral("/etc/hostname"))->m_nSize, 9u);
}

TEST_F(TarLogTest, SearchFollowsTheSortOrder) {
    m_backup->addItemFromDisk(QStringLiteral("/Users/ann/Docs"));
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    top->setAttr(CBackupItem::attrDirectory, true);
    // The names are not in alphabetical order and differ in case, so a search that works must rely
    // on the sorted list.
    for (const char* name : {"Docs/alpha", "Docs/Beta", "Docs/gamma", "Docs/delta", "Docs/epsilon"})
        top->insertNewItem(QString::fromUtf8(name), top);

    // The order is a static value shared by all items. The search has to agree with it in both
    // directions, or it would look on the wrong side.
    for (int order : {1, -1}) {
        SCOPED_TRACE(order);
        CBackupItem::m_nSortOrder = order;
        // Changing the order does not move the items by itself, so the tree is sorted again before
        // anything is searched.
        m_backup->sortItems(true);
        for (const char* name : {"alpha", "BETA", "Gamma", "delta", "EPSILON"}) {
            bool found = false;
            // The depth goes in as 1 and comes back as the level reached: 2 when both "docs" and
            // the child were found.
            int depth = 1;
            const CObjPointer<CBackupItem> item =
                m_backup->tarFindBackupItem({QStringLiteral("docs"), QString::fromUtf8(name)}, found, depth);
            ASSERT_TRUE(item) << name;
            EXPECT_TRUE(found);
            EXPECT_EQ(depth, 2);
            EXPECT_EQ(item->getName().compare(QString::fromUtf8(name), Qt::CaseInsensitive), 0);
        }
        // Not there: the deepest ancestor comes back, at its level.
        bool found = true;
        // Here "found" starts as true, so the search must set it to false itself. "zeta" is
        // missing, so "x" below it is never reached and the top item comes back.
        int depth = 1;
        const CObjPointer<CBackupItem> item = m_backup->tarFindBackupItem(
            {QStringLiteral("Docs"), QStringLiteral("zeta"), QStringLiteral("x")}, found, depth);
        EXPECT_EQ(item.get(), top.get());
        EXPECT_FALSE(found);
        EXPECT_EQ(depth, 1);
    }
    // Other tests in the same process expect the ascending order.
    CBackupItem::m_nSortOrder = 1;
}

TEST_F(TarLogTest, TimeStampPaddingIsFollowedAcrossLines) {
    // The lines below trace the width. A plain stamp has 19 characters, so of the two blanks
    // before "Lead/a" the second belongs to the name. The ".5" raises the width to 21. From then
    // on a plain stamp has two blanks of padding and one separator, so three blanks lead to "Docs/
    // lead2", and the fourth in the last line belongs to " Lead/b".
    m_backup->addItemFromDisk(QStringLiteral("/Users/ann/Docs"));
    m_backup->addItemFromDisk(QStringLiteral("/Users/ann/ Lead"));
    for (const auto& top : m_backup->m_aItems)
        top->setAttr(CBackupItem::attrDirectory, true);
    // tar pads each stamp to the widest so far; a name may itself begin
    // with a blank (the top-level folder " Lead").
    EXPECT_TRUE(process({QStringLiteral("-rw-r--r-- a/b 1 2020-01-01 00:00:00  Lead/a"),
                         QStringLiteral("-rw-r--r-- a/b 1 2020-01-01 00:00:00.5 Docs/wide"),
                         QStringLiteral("-rw-r--r-- a/b 1 2020-01-01 00:00:00   Docs/ lead2"),
                         QStringLiteral("-rw-r--r-- a/b 1 2020-01-01 00:00:00    Lead/b")},
                        Op::opBuild));
    for (const char* path : {" Lead/a", "Docs/wide", "Docs/ lead2", " Lead/b"})
        EXPECT_TRUE(findPath(*m_backup, QString::fromUtf8(path))) << path;
    // Two top-level folders and four files: a blank counted wrongly would have lost a file or made
    // one under another name.
    EXPECT_EQ(countItems(), 6u);
    // A new task starts from tar's own first width again.
    m_backup->resetTarLogState();
    // Two blanks mean one separator and one blank of the name only at the first width of 19. With
    // the 21 kept from before, this line would be read differently.
    EXPECT_TRUE(process({QStringLiteral("-rw-r--r-- a/b 1 2020-01-01 00:00:00  Lead/c")}, Op::opBuild));
    EXPECT_TRUE(findPath(*m_backup, QStringLiteral(" Lead/c")));
}

TEST_F(TarLogTest, RestoreGivesFilesTheirFinderCodes) {
    const QString plain = writeFile(QStringLiteral("Docs/letter.txt"), "x");
    const QString withInfo = writeFile(QStringLiteral("Docs/kept.txt"), "x");
    const QString nocodes = writeFile(QStringLiteral("Docs/nocodes.txt"), "x");
    // The whole attribute is filled with a byte that is in neither code, so kept and rewritten
    // bytes can be told apart.
    QByteArray info(32, char(0xAB));
    // Not every file system takes user attributes. Nothing below could be tested on such a one, so
    // the test is skipped.
    if (setxattr(QFile::encodeName(withInfo).constData(), CFinderInfo::kAttributeName, info.constData(), 32, 0) != 0)
        GTEST_SKIP() << "the file system refuses user extended attributes (errno " << errno << ")";

    m_backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    top->addSubItmesFromDisk(m_backup.get(), false, false, false);
    // The codes are set in the items only. The third file keeps none, to show that it is left
    // without Finder info.
    for (const auto& item : top->m_aItems) {
        if (item->getName() != QLatin1String("nocodes.txt")) {
            item->m_nType = 0x54455854;     // 'TEXT'
            item->m_nCreator = 0x74747874;  // 'ttxt'
        }
    }
    // No staging folder: a restore does nothing with its lines.
    EXPECT_TRUE(process({QStringLiteral("Docs/letter.txt")}, Op::opRestore));
    quint32 creator = 0, type = 0;
    // The codes were in the item and the file was named, but with no staging folder set the parser
    // writes nothing.
    EXPECT_FALSE(CFinderInfo::readCodes(plain, creator, type));

    // This sets only the path. The folder itself is made later, when a file with a stored fork
    // comes by.
    m_backup->m_sRsrcForkFolder = homePath(QStringLiteral(".rsrcFrk"));
    EXPECT_TRUE(process({QStringLiteral("Docs/letter.txt"), QStringLiteral("Docs/kept.txt"),
                         QStringLiteral("Docs/nocodes.txt"), QStringLiteral("Docs")},
                        Op::opRestore));
    ASSERT_TRUE(CFinderInfo::readCodes(plain, creator, type));
    EXPECT_EQ(type, 0x54455854u);
    EXPECT_EQ(creator, 0x74747874u);
    char raw[64] = {};
    // The buffer is larger than the 32 bytes expected, so an attribute that is too long shows up
    // as a wrong length.
    ASSERT_EQ(getxattr(QFile::encodeName(plain).constData(), CFinderInfo::kAttributeName, raw, sizeof raw), 32);
    EXPECT_EQ(QByteArray(raw + 8, 24), QByteArray(24, '\0')) << "a new Finder info is zero apart from the codes";
    ASSERT_EQ(getxattr(QFile::encodeName(withInfo).constData(), CFinderInfo::kAttributeName, raw, sizeof raw), 32);
    // The type comes first in the attribute, then the creator, although readCodes gives the
    // creator first.
    EXPECT_EQ(QByteArray(raw, 8), QByteArrayLiteral("TEXTttxt"));
    EXPECT_EQ(QByteArray(raw + 8, 24), QByteArray(24, char(0xAB))) << "the other bytes are kept";
    EXPECT_FALSE(CFinderInfo::readCodes(nocodes, creator, type)) << "a file without codes gets no Finder info";
    // None of the restored items has a stored fork, so there was no reason to make the folder.
    EXPECT_FALSE(QFileInfo::exists(m_backup->m_sRsrcForkFolder));

    // A file with a stored fork waits for it: the staging folder is made.
    const CObjPointer<CBackupItem> letter = findPath(*m_backup, QStringLiteral("Docs/letter.txt"));
    letter->setAttr(CBackupItem::attrRsrcFork, true);
    // The new type is a marker: it must not reach the file yet, because a file with a fork gets
    // its codes together with the fork.
    letter->m_nType = 0x41424344;
    EXPECT_TRUE(process({QStringLiteral("Docs/letter.txt")}, Op::opRestore));
    EXPECT_TRUE(QFileInfo(m_backup->m_sRsrcForkFolder).isDir());
    ASSERT_TRUE(CFinderInfo::readCodes(plain, creator, type));
    // Still the old type on disk, although the item now has another one.
    EXPECT_EQ(type, 0x54455854u);

    // Restored into a folder: the target lies below the staging folder's parent.
    const QString target = writeFile(QStringLiteral("Restored/Docs/kept.txt"), "x");
    m_backup->m_sRsrcForkFolder = homePath(QStringLiteral("Restored/.rsrcFrk"));
    // With this set, the file is looked for beside the staging folder: "Restored" joined with the
    // stored path "Docs/kept.txt". Otherwise it would be the original place.
    m_backup->m_bRsrcForkInTarget = true;
    EXPECT_TRUE(process({QStringLiteral("Docs/kept.txt")}, Op::opRestore));
    ASSERT_TRUE(CFinderInfo::readCodes(target, creator, type));
    EXPECT_EQ(creator, 0x74747874u);
}

TEST_F(TarLogTest, ResourceForkTasksRemoveStagedFiles) {
    writeFile(QStringLiteral("Docs/a.txt"), "x");
    QDir().mkpath(homePath(QStringLiteral("Docs/sub")));
    m_backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
    m_backup->m_aItems.front()->addSubItmesFromDisk(m_backup.get(), false, false, false);
    // A staged file lies at the staging folder joined with its stored path, so "Docs/a.txt" is
    // found at ".rsrcFrk/Docs/a.txt".
    const QString staging = homePath(QStringLiteral("Location/Docs/.rsrcFrk"));
    m_backup->m_sRsrcForkFolder = staging;

    // No staging folder: nothing happens.
    EXPECT_TRUE(process({QStringLiteral("Docs/a.txt")}, Op::opRestoreRsrcFork));

    // Both operations delete the staged file once tar has named it, so the file is written anew
    // for each round.
    for (Op::TaskOperation operation : {Op::opBuildRsrcFork, Op::opRestoreRsrcFork}) {
        SCOPED_TRACE(int(operation));
        const QString staged = writeFile(QStringLiteral("Location/Docs/.rsrcFrk/Docs/a.txt"), "fork");
        QDir().mkpath(staging + QStringLiteral("/Docs/sub"));
        const QString outside = writeFile(QStringLiteral("Location/Docs/keep.txt"), "x");
        // Besides the staged file, the lines name a folder, a path with ".." and a name without an
        // item. These three must delete nothing and must not fail the task.
        EXPECT_TRUE(process({QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/sub"),
                             QStringLiteral("Docs/../keep.txt"), QStringLiteral("Docs/unknown.txt")},
                            operation));
        EXPECT_FALSE(QFileInfo::exists(staged));
        EXPECT_TRUE(QFileInfo(staging + QStringLiteral("/Docs/sub")).isDir()) << "folders are skipped";
        EXPECT_TRUE(QFileInfo::exists(outside));
    }
}

// The files a build could not read and a restore could not write, from
// tar's diagnostics: the real tar's line for a file that is gone, and one
// line per rule. The tree's items give absolute paths; other names stay as
// tar printed them.
TEST_F(TarLogTest, FilesTarCouldNotReadOrRestoreAreCollected) {
    writeFile(QStringLiteral("src/Docs/a.txt"), "a");
    m_backup->addItemFromDisk(homePath(QStringLiteral("src/Docs")));
    ASSERT_EQ(m_backup->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    // With this item in the tree, the collector can turn the member name "Docs/a.txt" into the
    // absolute path of the file.
    ASSERT_TRUE(top->insertNewItem(QStringLiteral("Docs/a.txt"), top));
    // One case names a path inside this folder, and a message about the backup's own output is not
    // a problem with a source file.
    m_backup->setDestPath(homePath(QStringLiteral("Out")));
    int exitCode = 0;
    const QString gone = homePath(QStringLiteral("src/Docs/gone.txt"));
    // The option -P keeps the leading slash of names, so tar reports the missing file by its
    // absolute path.
    const QStringList output = runTar({QStringLiteral("-cvvPf"), homePath(QStringLiteral("c.tar")), gone}, &exitCode);
    ASSERT_NE(exitCode, 0);
    ASSERT_FALSE(output.isEmpty());

    const QString tar = QStringLiteral(VK_GNU_TAR ": ");
    const QString a = homePath(QStringLiteral("src/Docs/a.txt"));
    struct Case {
        const char* what;
        QString line;
        Op::TaskOperation operation;
        // A null string, and not just an empty one, means that nothing may be collected.
        QString path;  // none: no file named
        QString reason;
    };
    // The same message can mean different things: a full disk during a build concerns the archive,
    // but during a restore it concerns the file being written. The name with "\:" shows that the
    // collector removes the backslash tar puts before a colon.
    const Case cases[] = {
        {"the real tar on a file that is gone", output.front(), Op::opBuild, gone,
         QStringLiteral("Cannot stat: No such file or directory")},
        {"unreadable, by its member name", tar + QStringLiteral("Docs/a.txt: Cannot open: Permission denied"),
         Op::opBuild, a, QStringLiteral("Cannot open: Permission denied")},
        {"changed while read", tar + QStringLiteral("Docs/a.txt: file changed as we read it"), Op::opBuild, a,
         QStringLiteral("file changed as we read it")},
        {"a colon in the name", tar + QStringLiteral("Docs/x\\:y: Cannot open: Permission denied"), Op::opBuild,
         QStringLiteral("Docs/x:y"), QStringLiteral("Cannot open: Permission denied")},
        {"the end of the run names no file", tar + QStringLiteral("Exiting with failure status due to previous errors"),
         Op::opBuild, QString(), QString()},
        {"a fatal stop names no file", tar + QStringLiteral("Error is not recoverable: exiting now"), Op::opBuild,
         QString(), QString()},
        {"a full disk is about the archive", tar + QStringLiteral("/b/full.tar: Cannot write: No space left on device"),
         Op::opBuild, QString(), QString()},
        {"the backup's own folder",
         tar + homePath(QStringLiteral("Out/Docs/x.tar")) + QStringLiteral(": Cannot open: Is a directory"),
         Op::opBuild, QString(), QString()},
        {"a restore that cannot write", tar + QStringLiteral("Docs/a.txt: Cannot open: Permission denied"),
         Op::opRestore, a, QStringLiteral("Cannot open: Permission denied")},
        {"a restore's full disk names the file",
         tar + QStringLiteral("Docs/a.txt: Cannot write: No space left on device"), Op::opRestore, a,
         QStringLiteral("Cannot write: No space left on device")},
        {"a listing collects nothing", tar + QStringLiteral("Docs/a.txt: Cannot open: Permission denied"),
         Op::opRetrieve, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list grows from call to call, so it is emptied to leave one entry at most for each
        // case.
        m_backup->clearProblemFiles();
        QStringList lines{c.line};
        // Each line is a diagnostic and fails its task, whether or not it names a file to collect.
        EXPECT_FALSE(m_backup->onflyTarLogProcessing(lines, lines.size(), false, c.operation));
        if (c.path.isNull()) {
            EXPECT_TRUE(m_backup->problemFiles().empty());
            continue;
        }
        ASSERT_EQ(m_backup->problemFiles().size(), 1u);
        EXPECT_EQ(m_backup->problemFiles().front().path, c.path);
        EXPECT_EQ(m_backup->problemFiles().front().reason, c.reason);
    }

    // A file tar names twice is one file; the report tells the count, the
    // first paths and every path in the log, once.
    m_backup->clearProblemFiles();
    QStringList lines;
    for (int i = 0; i < 5; ++i)
        lines.append(tar + QStringLiteral("Docs/f%1: Cannot open: Permission denied").arg(i));
    // Six lines now name five files, and the repeated "Docs/f0" must not be counted again.
    lines.append(tar + QStringLiteral("Docs/f0: Cannot open: Permission denied"));
    m_backup->onflyTarLogProcessing(lines, lines.size(), false, Op::opBuild);
    EXPECT_EQ(m_backup->problemFileCount(), 5u);
    // Emptied here so that the count below covers the lines of the report alone.
    m_status.m_aLog.clear();
    m_backup->reportProblemFiles(&m_status, Op::opBuild);
    // Three paths are named and the other 5 - 3 = 2 are only counted. The names have no items in
    // the tree, so they stay as tar printed them.
    EXPECT_EQ(m_status.statusTexts().last(),
              QStringLiteral("5 files could not be read: Docs/f0, Docs/f1, Docs/f2 and 2 more"));
    EXPECT_EQ(m_status.m_aLog.size(), 5);  // one line per file
    EXPECT_EQ(m_status.m_aLog.first().text,
              QStringLiteral("Could not be read: \"Docs/f0\" (Cannot open: Permission denied)\n"));
    // A second report may show its summary again but must not log paths that are already in the
    // log.
    m_backup->reportProblemFiles(&m_status, Op::opBuild);
    EXPECT_EQ(m_status.m_aLog.size(), 5);
    // A single file takes the singular and has no "and more" at the end. The operation decides
    // between "restored" and "read".
    std::vector<CBackup::ProblemFile> one{{QStringLiteral("/x"), QStringLiteral("r")}};
    EXPECT_EQ(CBackup::problemFilesSummary(one, 1, Op::opRestore, 3),
              QStringLiteral("1 file could not be restored: /x"));
}

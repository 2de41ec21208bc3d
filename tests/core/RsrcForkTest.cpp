// Resource forks and Finder codes with the real GNU tar and real extended
// attributes: the staging of forks during a build, the "zf_" companion
// archive, its restore, and the codes written back into the Finder info.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CBackupItem.h"
#include "core/CFinderInfo.h"
#include "core/CRsrcFork.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"

namespace {

// Hidden entries are listed too, because the staging folder's name ".rsrcFrk" begins with a dot
// and would go unseen without QDir::Hidden. The sort is by character code, so capitals come before
// small letters, and the lists a test compares with must be written in that order.
QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The tests drive whole builds and restores through the helpers of the base class and then look at
// the disk, the item tree and the status texts.
class RsrcForkTest : public FlowTest {
protected:
    // The returned string is used as the path of the new file, so a call can be nested in setFork
    // or setCodes.
    QString file(const QString& relative, const QByteArray& bytes) { return writeFile(relative, bytes); }
};

// Finder codes alone do not count as a resource fork: one file has codes, neither has a fork, and
// the build must make the main archive and nothing else.
TEST_F(RsrcForkTest, ATreeWithoutForksGetsNoStagingFolderAndNoCompanion) {
    file(QStringLiteral("plain/a.txt"), "a");
    // The creator comes first and the type second, the same order in which readCodes hands them
    // back below.
    setCodes(file(QStringLiteral("plain/coded"), "c"), 0x41414141, 0x42424242);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("P"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(homePath(QStringLiteral("plain")));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    // The full listing is compared, so both a leftover ".rsrcFrk" and a "zf_" archive would fail
    // here.
    EXPECT_EQ(filesIn(backup->getAbsolutePathName(false, false)),
              (QStringList{QStringLiteral("P.bif"), QStringLiteral("SHA256SUMS"), backup->m_aArchiveNames.front()}));
    // The last status is the one of the main archive, which shows that no fork stage reported
    // anything after it.
    EXPECT_EQ(lastStatus(),
              QStringLiteral("Building of backup archive \"%1\" has succeeded").arg(backup->m_aArchiveNames.front()));
    EXPECT_TRUE(m_status.statusTexts().filter(QStringLiteral("resource forks")).isEmpty());
    EXPECT_FALSE(findItem(*backup, QStringLiteral("plain/a.txt"))->hasAttr(CBackupItem::attrRsrcFork));

    // Its restore ends after the main archive, and the codes come back.
    QDir(homePath(QStringLiteral("plain"))).removeRecursively();
    // An empty folder name asks for the original places. The source tree was removed first, so
    // what is read below can only have come out of the archive.
    restoreSelected(QString());
    EXPECT_EQ(readFile(homePath(QStringLiteral("plain/a.txt"))), QByteArray("a"));
    quint32 creator = 0, type = 0;
    ASSERT_TRUE(CFinderInfo::readCodes(homePath(QStringLiteral("plain/coded")), creator, type));
    EXPECT_EQ(creator, 0x41414141u);
    EXPECT_EQ(type, 0x42424242u);
    // The restore must not make an empty Finder info for a file that had no codes.
    EXPECT_TRUE(attribute(homePath(QStringLiteral("plain/a.txt")), CFinderInfo::kAttributeName).isEmpty());
    // The first digit must be 1 to 9, so a message that counts 0 files does not pass.
    EXPECT_TRUE(
        lastStatus().contains(QRegularExpression(QStringLiteral("^Restored [1-9][0-9]* files to their places$"))))
        << lastStatus().toStdString();
}

// Each round builds a tree, checks the companion archive, restores into a new folder and then
// restores over the changed originals. The rounds cover a compressed archive, a plain one, and a
// plain one with a size limit.
TEST_F(RsrcForkTest, TheCompanionArchiveHoldsTheForksAndTheirRestoreWritesThemBack) {
    struct Case {
        bool compressed;
        quint64 sizeLimit;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 0}, Case{false, 20}}) {
        SCOPED_TRACE(c.sizeLimit);
        // The registry and the status texts outlive a round. Without clearing them the restore
        // would meet the backup of the round before, and the search for a status text could find
        // an old one.
        registry.removeAllBackups();
        m_status.m_aStatus.clear();
        // Each round gets a folder of its own: the two numbers give "c10", "c00" and "c020".
        const QString base = homePath(QStringLiteral("c%1%2").arg(c.compressed).arg(c.sizeLimit));
        // A name that begins with "-" would be taken for an option if it reached tar's command
        // line bare, and the blank tests that the name stays in one piece.
        const QString top = base + QStringLiteral("/-forked top");
        // writeFile wants a path relative to the home folder, so the home path and the slash after
        // it are cut off: with "/h" as home, "/h/c10/-forked top" becomes "c10/-forked top".
        writeFile(top.mid(homePath().size() + 1), "top");
        setFork(top, "top fork");
        setCodes(top, 0x74746f70, 0x54455854);
        const QString tree = base + QStringLiteral("/tree");
        // This file lies two folders down, so staging its fork needs "x" and "x/y" as well, and
        // both appear as members of the companion.
        const QString deep = tree + QStringLiteral("/x/y/deep fork");
        writeFile(deep.mid(homePath().size() + 1), "deep");
        setFork(deep, QByteArray(2500, '\x07'));
        // This file shares a folder with the branch that holds a fork, yet must not appear in the
        // companion itself.
        writeFile((tree + QStringLiteral("/x/no fork")).mid(homePath().size() + 1), "none");
        // Finder info with more than the codes: only the codes are written
        // back, the other bytes stay as the restored file has them.
        const QString coded = tree + QStringLiteral("/coded");
        writeFile(coded.mid(homePath().size() + 1), "coded");
        setFork(coded, "coded fork");
        setCodes(coded, 0x43524541, 0x54595045, QByteArray(24, 'R'));

        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("F"), base + QStringLiteral("/dest"), c.compressed);
        backup->m_nSizeLimit = c.sizeLimit;
        backup->addItemFromDisk(top);
        backup->addItemFromDisk(tree);
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        const QString archive = newestArchive(*backup);
        // The companion lies beside the main archive and has the same name with "zf_" in front, so
        // "full1.tar" would go with "zf_full1.tar".
        const QString companion =
            CPath::join(CPath::deletingLastComponent(archive), QStringLiteral("zf_") + CPath::lastComponent(archive));
        ASSERT_TRUE(QFileInfo::exists(companion));
        // The set is complete: the files with forks and the folders that lead to them, but not
        // "tree/x/no fork". A set is used because the order of the members does not matter.
        EXPECT_EQ(members(companion),
                  (QSet<QString>{QStringLiteral("-forked top"), QStringLiteral("tree"), QStringLiteral("tree/x"),
                                 QStringLiteral("tree/x/y"), QStringLiteral("tree/x/y/deep fork"),
                                 QStringLiteral("tree/coded")}));
        // The build stages forks in the backup's own folder and must take that folder away once
        // the companion is written.
        EXPECT_FALSE(QFileInfo::exists(backup->getAbsolutePathName(false, false) + QStringLiteral("/.rsrcFrk")));
        // The last message names the companion, so the forks are stored after the main archive is
        // done.
        EXPECT_EQ(lastStatus(), QStringLiteral("Storing of resource forks into archive \"%1\" has succeeded")
                                    .arg(CPath::lastComponent(companion)));
        EXPECT_TRUE(m_status.statusTexts().contains(QStringLiteral("Storing resource forks for backup \"F\"...")));
        EXPECT_TRUE(findItem(*backup, QStringLiteral("-forked top"))->hasAttr(CBackupItem::attrRsrcFork));
        EXPECT_TRUE(findItem(*backup, QStringLiteral("tree/x/y/deep fork"))->hasAttr(CBackupItem::attrRsrcFork));
        EXPECT_FALSE(findItem(*backup, QStringLiteral("tree/x/no fork"))->hasAttr(CBackupItem::attrRsrcFork));
        // The archive the restore is asked for is the companion's own main one.
        EXPECT_EQ(CBackup::rsrcForkArchivePath(companion), companion);

        // Into a folder: staging inside it, removed at the end.
        const QString into = base + QStringLiteral("/into");
        // The restore is started without the helper that also waits, because the staging folder's
        // place has to be read from the backup before the event loop runs the restore to its end.
        registry.restoreSelectedBackups(&m_status, into, std::nullopt);
        EXPECT_EQ(backup->m_sRsrcForkFolder, into + QStringLiteral("/.rsrcFrk"));
        EXPECT_TRUE(backup->m_bRsrcForkInTarget);
        ASSERT_TRUE(waitIdle());
        EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/.rsrcFrk")));
        EXPECT_EQ(attribute(into + QStringLiteral("/-forked top"), CRsrcFork::kAttributeName), QByteArray("top fork"));
        EXPECT_EQ(attribute(into + QStringLiteral("/tree/x/y/deep fork"), CRsrcFork::kAttributeName),
                  QByteArray(2500, '\x07'));
        EXPECT_TRUE(attribute(into + QStringLiteral("/tree/x/no fork"), CRsrcFork::kAttributeName).isEmpty());
        const QByteArray info = attribute(into + QStringLiteral("/tree/coded"), CFinderInfo::kAttributeName);
        // The attribute holds 32 bytes: the type 0x54595045 as "TYPE", the creator 0x43524541 as
        // "CREA", then 24 others. Those are zero and not 'R', because the build keeps only the
        // codes and the restored file is a new one.
        EXPECT_EQ(info, QByteArray("TYPECREA") + QByteArray(24, '\0'));
        EXPECT_EQ(lastStatus(), QStringLiteral("Restoration of resource forks from archive \"%1\" has succeeded")
                                    .arg(CPath::lastComponent(companion)));

        // To the original places over files whose fork and codes changed:
        // tar replaces the file, which gets the stored fork and codes.
        setFork(coded, "changed");
        // The 'Q' bytes mark the old file. If they were still there after the restore, the file
        // would have been written into rather than replaced.
        setCodes(coded, 0, 0, QByteArray(24, 'Q'));
        // The answer has to be planned before the restore, since restoreSelected returns only when
        // all is over.
        m_pAlerts->planAlertAnswer(0);
        restoreSelected(QString());
        EXPECT_EQ(attribute(coded, CRsrcFork::kAttributeName), QByteArray("coded fork"));
        EXPECT_EQ(attribute(coded, CFinderInfo::kAttributeName), QByteArray("TYPECREA") + QByteArray(24, '\0'));
        // The count is shared by all backups, so a restore that left it above 0 would also disturb
        // the next round.
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
        EXPECT_TRUE(backup->m_aTmpFiles.empty());
    }
}

// Writing a fork and the codes into a file that already has Finder info
// keeps its other bytes; a file without codes gets none.
TEST_F(RsrcForkTest, ForksAndCodesGoIntoTheTargetKeepingOtherFinderBytes) {
    // No archive and no tar take part here. The item tree is made by hand, so restoreRsrcFork and
    // restoreCreatorType are tested on their own.
    CBackup backup(QStringLiteral("I"));
    const QString root = homePath(QStringLiteral("root"));
    // Nothing lies at this path yet, so the folder attribute is set by hand. The children's stored
    // paths begin with "top", the last part of this path.
    CObjPointer<CBackupItem> top = backup.insertNewItem(homePath(QStringLiteral("orig/top")), {});
    top->setAttr(CBackupItem::attrDirectory, true);
    CObjPointer<CBackupItem> coded = top->insertNewItem(QStringLiteral("top/coded"), top);
    // The codes are set in the item alone and not on a file, so what is later found on disk must
    // come from the item.
    coded->m_nCreator = 0x43524541;
    coded->m_nType = 0x54595045;
    CObjPointer<CBackupItem> plain = top->insertNewItem(QStringLiteral("top/plain"), top);
    // The length is given because the bytes contain a zero, at which a plain C string would end
    // after "staged". The 12 bytes are 6 + 1 + 4 and the literal's own closing zero.
    const QString staged = file(QStringLiteral("staging/top/coded"), QByteArray("staged\0fork", 12));

    const QString target = file(QStringLiteral("root/top/coded"), "c");
    setCodes(target, 0, 0, QByteArray(24, 'Q'));
    // The target is the root folder joined with the stored path "top/coded". One call writes the
    // fork and the codes.
    EXPECT_TRUE(coded->restoreRsrcFork(staged, root));
    EXPECT_EQ(attribute(target, CRsrcFork::kAttributeName), QByteArray("staged\0fork", 12));
    // Only the first 8 bytes change. The 24 'Q' bytes were in the target before and must stay.
    EXPECT_EQ(attribute(target, CFinderInfo::kAttributeName), QByteArray("TYPECREA") + QByteArray(24, 'Q'));

    // Codes alone, to the original place.
    const QString original = file(QStringLiteral("orig/top/coded"), "c");
    // An empty root means the item's absolute path, here "orig/top/coded". That file has no Finder
    // info yet, so the bytes after the codes come out as zero.
    coded->restoreCreatorType(QString());
    EXPECT_EQ(attribute(original, CFinderInfo::kAttributeName), QByteArray("TYPECREA") + QByteArray(24, '\0'));
    const QString plainFile = file(QStringLiteral("root/top/plain"), "p");
    // This item's codes were never set, and so no attribute may be made.
    plain->restoreCreatorType(root);
    EXPECT_TRUE(attribute(plainFile, CFinderInfo::kAttributeName).isEmpty());

    // A missing target, or a link in its place, gets nothing.
    EXPECT_FALSE(plain->restoreRsrcFork(staged, homePath(QStringLiteral("nowhere"))));
    // The file must go first, since a link cannot be made over an existing name.
    QFile::remove(plainFile);
    ASSERT_TRUE(QFile::link(homePath(QStringLiteral("orig/top/coded")), plainFile));
    EXPECT_FALSE(plain->restoreRsrcFork(staged, root));
    // The link led to this file, so a fork written through the link would show up here.
    EXPECT_TRUE(attribute(original, CRsrcFork::kAttributeName).isEmpty());
}

// The user may have a ".rsrcFrk" folder of their own in the target. The restore must neither use
// it up nor remove it, and must still bring the forks back.
TEST_F(RsrcForkTest, AStagingNameTakenInTheTargetIsLeftAlone) {
    setFork(file(QStringLiteral("t/a"), "a"), "fork a");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("T"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(homePath(QStringLiteral("t")));
    buildSelected();
    const QString into = homePath(QStringLiteral("into"));
    file(QStringLiteral("into/.rsrcFrk/mine.txt"), "the user's own");
    m_pAlerts->planAlertAnswer(0);  // the folder has entries: "Continue"
    restoreSelected(into);
    EXPECT_EQ(readFile(into + QStringLiteral("/.rsrcFrk/mine.txt")), QByteArray("the user's own"));
    EXPECT_EQ(attribute(into + QStringLiteral("/t/a"), CRsrcFork::kAttributeName), QByteArray("fork a"));
    // The listing shows that whatever the restore staged the forks in has left nothing behind in
    // the target.
    EXPECT_EQ(filesIn(into), (QStringList{QStringLiteral(".rsrcFrk"), QStringLiteral("t")}));
}

}  // namespace

namespace {

// Only the files a restore of a selection brings back get their forks: the
// forks of the other files there are left as they are.
TEST_F(RsrcForkTest, ASelectionRestoresOnlyTheForksOfTheSelectedFiles) {
    const QString chosen = file(QStringLiteral("tree/chosen"), "chosen");
    const QString other = file(QStringLiteral("tree/sub/other"), "other");
    setFork(chosen, "chosen fork");
    setFork(other, "other fork");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("S"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(homePath(QStringLiteral("tree")));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();

    // Both forks are changed after the build, so a restored fork and an untouched one can be told
    // apart by their text.
    setFork(chosen, "chosen changed");
    setFork(other, "other changed");
    m_pAlerts->planAlertAnswer(0);
    // The selection is given as tar arguments: the folder to change to, then the member. Member
    // names begin at "tree" because the item's parent folder is the home folder.
    restoreSelected(QString(), QStringList{QStringLiteral("-C"), homePath(), QStringLiteral("tree/chosen")});
    EXPECT_EQ(attribute(chosen, CRsrcFork::kAttributeName), QByteArray("chosen fork"));
    EXPECT_EQ(attribute(other, CRsrcFork::kAttributeName), QByteArray("other changed"));
    EXPECT_EQ(lastStatus(), QStringLiteral("Restoration of resource forks from archive \"zf_%1\" has succeeded")
                                .arg(backup->m_aArchiveNames.front()));

    // The whole backup: every fork.
    m_pAlerts->planAlertAnswer(0);
    // The same archive now gives back the fork that the selection had passed over, so it was
    // stored all along.
    restoreSelected(QString());
    EXPECT_EQ(attribute(other, CRsrcFork::kAttributeName), QByteArray("other fork"));
}

// Restoring every incremental archive queues one extraction per archive,
// each followed by its forks. The count of tar operations reaches 0 before
// the last of them has run; no build may start while any of them waits.
TEST_F(RsrcForkTest, NoBuildStartsWhileQueuedRestoresWait) {
    const QString forked = file(QStringLiteral("inc/forked"), "v1");
    setFork(forked, "fork 1");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest")));
    // The method is set before the first build, so that the three builds below make an archive
    // each instead of replacing one another.
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(homePath(QStringLiteral("inc")));
    buildSelected();
    file(QStringLiteral("inc/forked"), "v2, longer");
    setFork(forked, "fork 2");
    // The time is moved 60 seconds ahead so that the change is noticed even if both builds fall
    // within one second. It is set last because writing the file would reset it.
    setModified(forked, QDateTime::currentDateTime().addSecs(60));
    buildSelected();
    file(QStringLiteral("inc/more"), "more");
    setFork(homePath(QStringLiteral("inc/more")), "fork 3");
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
    backup->m_bSelected = false;

    file(QStringLiteral("other/a.txt"), "a");
    CObjPointer<CBackup> other = makeBackup(QStringLiteral("Other"), homePath(QStringLiteral("dest")));
    other->addItemFromDisk(homePath(QStringLiteral("other")));
    // Left unselected, this backup takes no part in restoreSelected. It could start only through
    // build or the schedule, which the callback tries.
    other->m_bSelected = false;

    // Each time a resource-fork restore has ended, try to build the other
    // backup and run the schedule with it due.
    int tries = 0;
    int started = 0;
    // The callback holds references to local variables, so it is taken away again before the test
    // ends.
    m_status.m_onStatus = [&](const QString& text) {
        if (!text.startsWith(QLatin1String("Restoration of resource forks")))
            return;
        // The attempt waits for the next turn of the event loop, when the code that reported the
        // status has returned. That is the gap between two queued tasks in which a build could
        // slip in.
        QTimer::singleShot(0, [&] {
            // Only while the restore still has tasks to run.
            if (!backup->m_pIBackup->isRunning() && backup->m_pIBackup->cmdVectorSize() == 0)
                return;
            ++tries;
            // A build counts as started if it left commands in its own queue or changed the shared
            // count of tar operations.
            const int count = CBackup::m_nTarRunning;
            other->build(false);
            if (other->m_pIBackup->cmdVectorSize() != 0 || CBackup::m_nTarRunning != count)
                ++started;
            // A daily backup last built two days ago is due at any hour, so only the waiting
            // restore can hold the schedule back.
            other->m_bScheduled = true;
            other->m_nIntervalType = intervalDaily;
            other->setLastBuiltDate(QDateTime::currentDateTime().addDays(-2));
            if (registry.buildScheduledBackups(&m_status) != 0)
                ++started;
            other->m_bScheduled = false;
        });
    };
    backup->m_bSelected = true;
    restoreSelected(homePath(QStringLiteral("restored")));
    m_status.m_onStatus = nullptr;
    // Three archives give three fork restores. After the last one nothing needs to be waiting, so
    // two attempts are the least to expect.
    EXPECT_GE(tries, 2);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(other->m_aArchiveNames.empty());
    // The archives are extracted from oldest to newest, so the second version of the file must win
    // over "v1".
    EXPECT_EQ(readFile(homePath(QStringLiteral("restored/inc/forked"))), QByteArray("v2, longer"));
    EXPECT_EQ(attribute(homePath(QStringLiteral("restored/inc/more")), CRsrcFork::kAttributeName),
              QByteArray("fork 3"));
}

}  // namespace

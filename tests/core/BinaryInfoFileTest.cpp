/*
 * Checks the binary backup info file: its exact bytes, what a save and load keeps, and how loading
 * ends on damaged input. The first fixture builds backups in memory and writes them under a
 * temporary home; its tests compare bytes at fixed offsets or load the file into a second backup
 * and compare the two. The second fixture takes such valid files, cuts, alters or forges them, and
 * passes the bytes to one checking loader. The offsets rest on one layout: a 20-byte header, then
 * blocks that start with a one-byte tag and three big-endian offsets (end, first child, next
 * sibling) counted from the start of the file.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>

#include <ctime>

#include "ScopedTimeZone.h"
#include "TempHome.h"
#include "Unprivileged.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CPropertyList.h"
#include "core/serialize.h"
#include "registry/CBackupContainer.h"

namespace {

class BinaryInfoFileTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    // Builds the expected bytes by shifting, so the result does not depend on the byte order of
    // the machine: 0x0000012C gives 00 00 01 2C.
    static QByteArray be32(quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    }

    // The whole state of a backup as text: fields, archive names and tree.
    static QString describe(const CBackup& b) {
        QVariantMap dict;
        b.saveToDict(dict);
        return QString::fromUtf8(CPropertyList::toXml(dict));
    }

    // The values are picked so that a loss shows: sizes that need more than 32 bits, text outside
    // ASCII, times at the upper end of their range, a folder without children, and a file two
    // folders deep. Several tests count on details here, such as the two archive names, month day
    // 31 and /etc/hosts with size 42.
    CObjPointer<CBackup> richBackup() {
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Everything")));
        b->setLocationDevice(QStringLiteral("Extern"), devLocalVolume);
        b->setDestPath(QStringLiteral("/Volumes/Extern/Backups"));
        b->m_nMethod = methodVersions;
        b->m_bCompression = false;
        // 40 bits set: a writer or reader that kept only 32 would bring back 0xFFFFFFFF.
        b->m_nSizeLimit = 0xFFFFFFFFFFull;
        b->m_nFilters = 0x1F;
        b->setExcludePattern(QStringLiteral("*.o|*.tmp|\u00e9t\u00e9"));
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalMonthly;
        b->m_nTimeHH = 23;
        b->m_nTimeMM = 59;
        b->m_nWeekDay = 0;
        b->m_nMonthDay = 31;
        // Carries its own offset of one hour, so the moment is 11:34:56 UTC whatever the local
        // zone is.
        b->setLastBuiltDate(QDateTime(QDate(2005, 3, 1), QTime(12, 34, 56), Qt::OffsetFromUTC, 3600));
        b->setSelectedArchive(QStringLiteral("vers20050301123456n.tar"));
        b->addArchName(QStringLiteral("vers20050301123456n.tar"));
        b->addArchName(QStringLiteral("vers20040101000000n.tar"));
        auto top = b->insertNewItem(QStringLiteral("/home/ann/Docs"), {});
        top->m_nAttributes = CBackupItem::attrDirectory | CBackupItem::attrIncluded | CBackupItem::attrOnDisk;
        top->setModificationDate(QDateTime(QDate(2020, 2, 29), QTime(1, 2, 3), Qt::UTC));
        auto empty = top->insertNewItem(QStringLiteral("Docs/empty folder"), top);
        empty->m_nAttributes = CBackupItem::attrDirectory | CBackupItem::attrExcludedByUser | CBackupItem::attrIncluded;
        auto file = top->insertNewItem(QStringLiteral("Docs/\U0001F600 caf\u00e9.txt"), top);
        file->m_nSize = 1234567890123ull;
        // Sets the low 16 attribute bits except the directory one; with that bit the record would
        // be written as a folder's, which has no room for the two codes below.
        file->m_nAttributes = 0xFFFF & ~CBackupItem::attrDirectory;
        file->m_nCreator = 0x4B415354;
        file->m_nType = 0x54455854;
        auto sub = top->insertNewItem(QStringLiteral("Docs/Sub"), top);
        sub->m_nAttributes = CBackupItem::attrDirectory;
        sub->insertNewItem(QStringLiteral("Docs/Sub/x"), sub)->m_nSize = 1;
        b->insertNewItem(QStringLiteral("/etc/hosts"), {})->m_nSize = 42;
        return b;
    }

    // A failed save is reported but does not stop the test, since the path must still be returned;
    // the load that follows then fails as well.
    QString save(CBackup& b, const QString& name = QStringLiteral("file.bif")) {
        const QString path = homePath(name);
        EXPECT_TRUE(b.saveToBinaryFile(path));
        return path;
    }
};

}  // namespace

TEST_F(BinaryInfoFileTest, GoldenBytesOfABackupNamedA) {
    CObjPointer<CBackup> a(new CBackup(QStringLiteral("A")));
    const QByteArray bytes = readFile(save(*a));
    const QByteArray header = QByteArray::fromHex(
        "54534C20"
        "42494E20"
        "00000001"
        "00000002"
        "00000000");
    // The fixed offsets below reach up to byte 38, so a shorter file must end the test here.
    ASSERT_GE(bytes.size(), 39);
    EXPECT_EQ(bytes.left(20), header);
    EXPECT_EQ(bytes.at(20), char(1));  // block 1's tag
    // The end is an absolute file offset, not a length: the same number serves further down as the
    // index of block 2's tag.
    const quint32 end1 = qFromBigEndian<quint32>(bytes.constData() + 21);
    EXPECT_EQ(bytes.mid(25, 4), QByteArray::fromHex("FFFFFFFF"));  // no children
    EXPECT_EQ(bytes.mid(29, 4), be32(end1));                       // block 2 follows at its end
    // A string is a 32-bit count of characters followed by two bytes for each UTF-16 unit, low
    // byte first, although the numbers around it are big-endian.
    EXPECT_EQ(bytes.mid(33, 6), QByteArray::fromHex("00000001"
                                                    "4100"));
    EXPECT_EQ(bytes.at(int(end1)), char(2));  // block 2, the empty tree
    // 13 bytes is the block header (1 tag + 3 * 4 offsets); the tree's child count comes right
    // after it.
    EXPECT_EQ(bytes.mid(int(end1) + 13, 4), be32(0));
    // 13 bytes of header and 4 of count are the whole empty tree, so nothing may follow it.
    EXPECT_EQ(qsizetype(end1) + 17, bytes.size());
}

TEST_F(BinaryInfoFileTest, ItemBlockSizes) {
    // A file item without a date: 24 bytes of values; a folder: 16 bytes,
    // then its own block 2 even without children.
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("A")));
    b->insertNewItem(QStringLiteral("/f"), {});
    CObjPointer<CBackup> c(new CBackup(QStringLiteral("A")));
    // The directory attribute alone decides which record is written. The path is as long as "/f",
    // so the offsets worked out from the first file hold for this one too.
    c->insertNewItem(QStringLiteral("/d"), {})->m_nAttributes |= CBackupItem::attrDirectory;
    const QByteArray file = readFile(save(*b, QStringLiteral("f.bif")));
    const QByteArray folder = readFile(save(*c, QStringLiteral("d.bif")));
    // Both trees begin alike; the item record starts after block 2's header,
    // the count and the path "/f" (4 + 4 bytes).
    const qsizetype tree = qFromBigEndian<quint32>(file.constData() + 21);  // block 1's end
    ASSERT_EQ(file.at(tree), char(2));
    // Block header 13, child count 4, the path's count 4, and two characters of two bytes each.
    const qsizetype item = tree + 13 + 4 + 4 + 4;
    EXPECT_EQ(file.at(item), char(3));
    // The 24 bytes are 4 for the missing date, 8 for the size, 4 for the attributes and 4 for each
    // of the two codes.
    EXPECT_EQ(qFromBigEndian<quint32>(file.constData() + item + 1), quint32(item + 13 + 24));
    EXPECT_EQ(folder.at(item), char(3));
    const quint32 folderEnd = qFromBigEndian<quint32>(folder.constData() + item + 1);
    // A folder's record leaves out the two codes: 4 + 8 + 4 = 16.
    EXPECT_EQ(folderEnd, quint32(item + 13 + 16));
    // The folder's own tree block starts where its item block ends; it is not nested inside that
    // block.
    EXPECT_EQ(folder.at(folderEnd), char(2));
    EXPECT_EQ(folder.mid(folderEnd + 13, 4), be32(0));
}

TEST_F(BinaryInfoFileTest, RoundTripKeepsEverything) {
    CObjPointer<CBackup> b = richBackup();
    const QString path = save(*b);
    // Starts under a different name, so the name checked below can only have come from the file.
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("Other")));
    ASSERT_TRUE(copy->loadFromBinaryFile(path, false));
    EXPECT_EQ(describe(*copy), describe(*b));
    EXPECT_EQ(copy->m_sName, QStringLiteral("Everything"));
    EXPECT_EQ(copy->m_pLastBuiltDate, b->m_pLastBuiltDate);
    const auto& children = copy->m_aItems.front()->m_aItems;
    ASSERT_EQ(children.size(), 3u);
    const auto& file = children.back();  // surrogates sort after letters
    EXPECT_EQ(file->getName(), QStringLiteral("\U0001F600 caf\u00e9.txt"));
    EXPECT_EQ(file->m_nCreator, 0x4B415354u);
}

TEST_F(BinaryInfoFileTest, EmptyPatternIsWrittenAsCountZeroAndReadAsNone) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("A")));
    b->m_sExcludePattern = QStringLiteral("");  // bypasses the setter
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("A")));
    // An old value is set first to show that loading replaces it rather than leaving the field
    // alone.
    copy->setExcludePattern(QStringLiteral("old"));
    ASSERT_TRUE(copy->loadFromBinaryFile(save(*b), false));
    // Stricter than isEmpty(): the field must come back as a null string.
    EXPECT_TRUE(copy->m_sExcludePattern.isNull());
}

TEST_F(BinaryInfoFileTest, DatesKeepTheirMomentInWholeSeconds) {
    const QDateTime when(QDate(2005, 3, 1), QTime(12, 34, 56, 789), Qt::UTC);
    const QString text = formatInfoFileDate(when);
    // Checks only the shape, because the digits depend on the local zone of the machine running
    // the test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"))
                    .match(text)
                    .hasMatch());
    // Milliseconds are cut off, not rounded: 12:34:56.789 comes back as 12:34:56, where rounding
    // would give 12:34:57.
    EXPECT_EQ(parseInfoFileDate(text), when.addMSecs(-789));
    EXPECT_EQ(parseInfoFileDate(QStringLiteral("2005-03-01 12:34:56 +0100")),
              QDateTime(QDate(2005, 3, 1), QTime(11, 34, 56), Qt::UTC));
    // Besides incomplete text these cover month 13, 30 February, hour 24, an offset of 25 hours or
    // of 60 minutes, an offset with five digits, a "T" between date and time, and a wrong sign
    // character.
    for (const char* bad : {"", "2005-03-01", "2005-13-01 12:34:56 +0100", "2005-03-01 12:34:56 +2500", "garbage",
                            "2005-03-01 12:34:56 +01000", "2005-03-01T12:34:56 +0100", "2005-03-01 12:34:56 *0100",
                            "2005-02-30 12:34:56 +0100", "2005-03-01 24:00:00 +0100", "2005-03-01 12:34:56 +0160"})
        EXPECT_FALSE(parseInfoFileDate(QString::fromLatin1(bad)).isValid()) << bad;
}

TEST_F(BinaryInfoFileTest, DatesAreWrittenInTheLocalZoneWithItsOffset) {
    struct Case {
        const char* zone;
        QDateTime utc;
        const char* text;
    };
    // The two Berlin rows show that the offset belongs to the date written, not to today: +0200 in
    // July, +0100 in January. St. John's has a negative offset with a half hour (10:00 - 3:30 =
    // 06:30), and Kolkata moves the date into the next year (20:00 + 5:30 = 01:30).
    const Case cases[] = {
        {"Europe/Berlin", QDateTime(QDate(2005, 7, 1), QTime(10, 0, 0), Qt::UTC), "2005-07-01 12:00:00 +0200"},
        {"Europe/Berlin", QDateTime(QDate(2005, 1, 1), QTime(10, 0, 0), Qt::UTC), "2005-01-01 11:00:00 +0100"},
        {"America/St_Johns", QDateTime(QDate(2005, 1, 1), QTime(10, 0, 0), Qt::UTC), "2005-01-01 06:30:00 -0330"},
        {"Asia/Kolkata", QDateTime(QDate(1999, 12, 31), QTime(20, 0, 0), Qt::UTC), "2000-01-01 01:30:00 +0530"},
        {"UTC", QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0), Qt::UTC), "1970-01-01 00:00:00 +0000"},
    };
    ScopedTimeZone zone;
    for (const Case& c : cases) {
        zone.set(c.zone);
        EXPECT_EQ(formatInfoFileDate(c.utc), QString::fromLatin1(c.text)) << c.zone;
        // The same moment held as local time must give the same text, so the result does not
        // depend on how the caller's date is specified.
        EXPECT_EQ(formatInfoFileDate(c.utc.toLocalTime()), QString::fromLatin1(c.text)) << c.zone;
        EXPECT_EQ(parseInfoFileDate(QString::fromLatin1(c.text)), c.utc) << c.zone;
    }
}

// Writes a file with data version 1 by hand, since the normal save writes the current version. The
// creator code set on the item must come back as 0 while the size beside it survives.
TEST_F(BinaryInfoFileTest, DataVersionOneHasNoCodes) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Old")));
    auto item = b->insertNewItem(QStringLiteral("/f"), {});
    item->m_nCreator = 0x41424344;
    item->m_nSize = 5;
    const QString path = homePath(QStringLiteral("v1.bif"));
    {
        // The archive lives in its own scope and is closed before the file is read back.
        CUDArch ar(QFile::encodeName(path).constData(), CUDArch::modeWrite);
        ASSERT_TRUE(ar.IsOpen());
        // The third argument is the data version, here 1; the header must be saved before the
        // blocks.
        CBackupFileHeader header(CBackupFileHeader::kMagic, CBackupFileHeader::kFormat, 1, "");
        ASSERT_TRUE(header.save(ar));
        b->serialize(ar);
        ASSERT_TRUE(ar.Close());
    }
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
    ASSERT_TRUE(copy->loadFromBinaryFile(path, false));
    ASSERT_EQ(copy->m_aItems.size(), 1u);
    EXPECT_EQ(copy->m_aItems.front()->m_nSize, 5u);
    EXPECT_EQ(copy->m_aItems.front()->m_nCreator, 0u);
}

// Top-level items are matched by name, not by full path: "/home/ann/Docs" in the file meets
// "/elsewhere/Docs" in the target. The item already there wins with its path, size and children,
// and only the unknown "/etc/hosts" is added.
TEST_F(BinaryInfoFileTest, ReadingMergesIntoTheTree) {
    CObjPointer<CBackup> b = richBackup();
    const QString path = save(*b);
    CObjPointer<CBackup> target(new CBackup(QStringLiteral("Everything")));
    auto docs = target->insertNewItem(QStringLiteral("/elsewhere/Docs"), {});  // same top-level name
    docs->m_nSize = 7;
    docs->insertNewItem(QStringLiteral("Docs/mine"), docs);
    ASSERT_TRUE(target->loadFromBinaryFile(path, false));
    ASSERT_EQ(target->m_aItems.size(), 2u);
    EXPECT_EQ(target->m_aItems[0]->m_sPath, QStringLiteral("/elsewhere/Docs"));  // kept as it was
    EXPECT_EQ(target->m_aItems[0]->m_nSize, 7u);
    // Still only "Docs/mine": the three children stored under the file's Docs were skipped. The
    // reader has to step over that whole subtree to find the next item.
    ASSERT_EQ(target->m_aItems[0]->m_aItems.size(), 1u);
    EXPECT_EQ(target->m_aItems[1]->m_sPath, QStringLiteral("/etc/hosts"));  // read from the right place
    EXPECT_EQ(target->m_aItems[1]->m_nSize, 42u);
}

TEST_F(BinaryInfoFileTest, AppleDoubleFilesOnlyInTheArchiveAreDropped) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("A")));
    auto top = b->insertNewItem(QStringLiteral("/d"), {});
    top->m_nAttributes |= CBackupItem::attrDirectory;
    // Plain assignment, not |=, so that being in the archive is the only attribute left. The next
    // item differs only by also being on disk, and that is enough to keep it.
    top->insertNewItem(QStringLiteral("d/._Letters"), top)->m_nAttributes = CBackupItem::attrInArchive;
    top->insertNewItem(QStringLiteral("d/._Kept"), top)->m_nAttributes =
        CBackupItem::attrInArchive | CBackupItem::attrOnDisk;
    top->insertNewItem(QStringLiteral("d/z"), top);
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("A")));
    ASSERT_TRUE(copy->loadFromBinaryFile(save(*b), false));
    QStringList names;
    for (const auto& child : copy->m_aItems.front()->m_aItems)
        names.append(child->getName());
    EXPECT_EQ(names, (QStringList{"._Kept", "z"}));
}

TEST_F(BinaryInfoFileTest, TrailingContentOfANewerWriterIsSkipped) {
    // A newer writer adds a value at the end of block 1 and of an item block.
    CObjPointer<CBackup> b = richBackup();
    const QString path = homePath(QStringLiteral("newer.bif"));
    {
        CUDArch ar(QFile::encodeName(path).constData(), CUDArch::modeWrite);
        CBackupFileHeader header;
        ASSERT_TRUE(header.save(ar));
        b->serializeDefinition(ar);  // block 1 as this version writes it
        ar.BeginBlock(2);
        // One child and its path, as a tree block begins; the item's own block must follow.
        ar << uint32_t(1) << QStringLiteral("/new");
        ar.BeginBlock(3);
        // The order is fixed by the format: date, size, attributes, creator, type.
        ar << QDateTime() << quint64(9) << quint32(CBackupItem::attrIncluded) << quint32(1) << quint32(2);
        // This surplus lies inside the item block, and another string follows inside the tree
        // block around it. A reader gets past both only by going to the end recorded in the block
        // header instead of reading on from the last value it knows.
        ar << quint64(0xDEADBEEF) << QStringLiteral("from the future");
        ar.EndBlock();
        ar << QStringLiteral("more from the future");
        ar.EndBlock();
        ASSERT_TRUE(ar.Close());
    }
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
    ASSERT_TRUE(copy->loadFromBinaryFile(path, false));
    ASSERT_EQ(copy->m_aItems.size(), 1u);
    EXPECT_EQ(copy->m_aItems.front()->m_nSize, 9u);
    EXPECT_EQ(copy->m_aItems.front()->m_nType, 2u);
    EXPECT_EQ(copy->m_nMonthDay, 31);
}

TEST_F(BinaryInfoFileTest, SaveAndLoadThroughTheRegistry) {
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    b->m_nMethod = methodIncremental;
    // The older XML file has to exist before the save, which must replace it: afterwards only
    // Docs.bif may be left.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bifx"), "old xml");
    ASSERT_TRUE(b->save());
    const QString backups = CBackupContainer::getBackupsPath();
    EXPECT_TRUE(QFileInfo::exists(backups + QStringLiteral("/Docs.bif")));
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/Docs.bifx")));
    EXPECT_TRUE(
        CBackupFileHeader::checkFileFormat(QFile::encodeName(backups + QStringLiteral("/Docs.bif")).constData()));
    // Empties the registry but leaves the files, so what is loaded next comes from disk. The
    // backup itself lives on through the pointer b, which is used again below.
    registry.removeAllBackups();
    registry.loadRecentBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBackups.front()->m_nMethod, methodIncremental);
    // The capital form is binary too.
    ASSERT_TRUE(b->saveTo(homePath(QStringLiteral("UPPER.BIF"))));
    EXPECT_TRUE(
        CBackupFileHeader::checkFileFormat(QFile::encodeName(homePath(QStringLiteral("UPPER.BIF"))).constData()));
}

// loadDefinition stops after block 1: schedule and archive names are filled in, the tree stays
// empty.
TEST_F(BinaryInfoFileTest, AgentReadsTheDefinitionOnly) {
    CObjPointer<CBackup> b = richBackup();
    const QString path = save(*b);
    CObjPointer<CBackup> agent(new CBackup(QStringLiteral("x")));
    ASSERT_TRUE(agent->loadDefinition(path));
    EXPECT_TRUE(agent->m_bScheduled);
    EXPECT_EQ(agent->m_aArchiveNames.size(), 2u);
    EXPECT_TRUE(agent->m_aItems.empty());
    // The definition alone loads even when the tree behind it is damaged.
    QByteArray bytes = readFile(path);
    // The cut takes bytes from the end of the tree block, so block 1 stays whole. The definition
    // still loads, while the full load of the same file must fail.
    bytes.chop(10);
    const QString damaged = writeFile(QStringLiteral("damaged.bif"), bytes);
    EXPECT_TRUE(CObjPointer<CBackup>(new CBackup(QStringLiteral("y")))->loadDefinition(damaged));
    EXPECT_FALSE(CObjPointer<CBackup>(new CBackup(QStringLiteral("y")))->loadFromBinaryFile(damaged, false));
}

TEST_F(BinaryInfoFileTest, FailedWritesLeaveTheOldFile) {
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(b->save());
    const QString backups = CBackupContainer::getBackupsPath();
    const QString path = backups + QStringLiteral("/Docs.bif");
    const QByteArray before = readFile(path);
    // Changes the backup in memory, so a write that got through would alter the file's bytes.
    b->m_nMethod = methodVersions;
    makeReachable(backups);
    // Without write permission on the folder no file in it can be created, renamed or removed. The
    // save has to run unprivileged because root ignores these permissions.
    QFile::setPermissions(
        backups, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The result is a number telling the failures apart: 1 if the save succeeded, 2 if the status
    // texts were not exactly the one expected, 0 if all was as it should be.
    const int rc = runUnprivileged([&] {
        if (b->save())
            return 1;
        return m_status.statusTexts() ==
                       QStringList{QStringLiteral("Can't write backup info file \"Docs.bif\" properly")}
                   ? 0
                   : 2;
    });
    // Write permission is given back before the checks, so the folder does not stay locked when
    // one of them fails.
    QFile::setPermissions(backups, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would show.
    EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Docs.bif")});
}

namespace {

class HostileBinaryInfoFileTest : public BinaryInfoFileTest {
protected:
    // Loads bytes as an info file: must end, without crashing, in success
    // or in the documented failure.
    void expectCleanLoad(const QByteArray& bytes, bool mustFail) {
        const QString path = writeFile(QStringLiteral("Docs.bif"), bytes);
        // Callers run this in loops; messages left from an earlier load would break the comparison
        // with a single expected text.
        m_status.m_aStatus.clear();
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        const bool loaded = b->load(path, false);
        if (mustFail) {
            EXPECT_FALSE(loaded);
        }
        // Without mustFail both outcomes are accepted, but a load that fails must report exactly
        // this one message. The text names Docs.bif, so the file has to be written under that
        // name.
        if (!loaded) {
            EXPECT_EQ(m_status.statusTexts(),
                      QStringList{QStringLiteral("Can't read backup info file \"Docs.bif\" properly")});
        }
    }

    // Overwrites four bytes in place, highest first (shifts 24, 16, 8, 0); at + 4 must not go past
    // the end of the array.
    static void putBE32(QByteArray& bytes, qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (24 - 8 * i));
    }
    static void appendBE32(QByteArray& bytes, quint32 v) {
        bytes.append(QByteArray(4, 0));
        putBE32(bytes, bytes.size() - 4, v);
    }
    // Appends the 13 bytes that open a block. The three numbers are absolute file offsets, with
    // 0xFFFFFFFF for no child or no sibling.
    static void appendHeader(QByteArray& bytes, char tag, quint32 end, quint32 child, quint32 sibling) {
        bytes.append(tag);
        appendBE32(bytes, end);
        appendBE32(bytes, child);
        appendBE32(bytes, sibling);
    }
};

}  // namespace

TEST_F(HostileBinaryInfoFileTest, EveryTruncationFails) {
    CObjPointer<CBackup> b = richBackup();
    const QByteArray bytes = readFile(save(*b));
    // Runs from the empty file to one byte short of the whole, so even the loss of the last byte
    // must be noticed.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        expectCleanLoad(bytes.left(n), true);
    }
}

TEST_F(HostileBinaryInfoFileTest, EverySingleByteCorruptionEndsCleanly) {
    CObjPointer<CBackup> b = richBackup();
    const QByteArray bytes = readFile(save(*b));
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        // Tries the two extreme values and a flip of the lowest and of the highest bit: 0x41
        // becomes 0x00, 0xFF, 0x40 and 0xC1.
        for (const int change : {0x00, 0xFF, 0x01 ^ quint8(bytes[at]), 0x80 ^ quint8(bytes[at])}) {
            // A byte that already has the value would leave the file undamaged. The cast is needed
            // because change runs from 0 to 255 while char may be signed.
            if (char(change) == bytes[at])
                continue;
            QByteArray damaged = bytes;
            damaged[at] = char(change);
            SCOPED_TRACE(testing::Message() << "byte " << at << " -> " << change);
            // Success is allowed, since a changed letter in a name, for example, still makes a
            // valid file.
            expectCleanLoad(damaged, false);
        }
    }
}

TEST_F(HostileBinaryInfoFileTest, ForgedCountsFailBeforeAllocating) {
    CObjPointer<CBackup> a(new CBackup(QStringLiteral("A")));
    const QByteArray valid = readFile(save(*a));
    // The name's count at offset 33.
    QByteArray bigString = valid;
    // At two bytes per character this count means 2^32 bytes, which becomes 0 when computed in 32
    // bits, so a careless length check would let it pass.
    putBE32(bigString, 33, 0x80000000u);
    expectCleanLoad(bigString, true);
    // The tree's child count, right after block 2's header.
    QByteArray manyChildren = valid;
    // The tree is empty, so its child count is the last four bytes of the file.
    putBE32(manyChildren, manyChildren.size() - 4, 0xFFFFFFFFu);
    expectCleanLoad(manyChildren, true);
    // The archive-name count, just before block 1 ends.
    const quint32 end1 = qFromBigEndian<quint32>(valid.constData() + 21);
    QByteArray manyNames = valid;
    // The backup has no archive names, so their count is the last value in block 1.
    putBE32(manyNames, end1 - 4, 0xFFFFFFFFu);
    expectCleanLoad(manyNames, true);
}

TEST_F(HostileBinaryInfoFileTest, NestingTooDeepFails) {
    CObjPointer<CBackup> a(new CBackup(QStringLiteral("A")));
    const QByteArray valid = readFile(save(*a));
    const quint32 end1 = qFromBigEndian<quint32>(valid.constData() + 21);
    // 100 000 folders, each the only child of the one before.
    const int levels = 100000;
    // Tree block header 13, child count 4, the path "x" 6 (count 4 + one character 2), item block
    // header 13, folder values 16: 52 bytes for each level.
    const quint32 perLevel = 13 + 4 + 6 + 13 + 16;
    // Keeps the file header and block 1, whose sibling offset already points to end1, where the
    // forged tree begins.
    QByteArray bytes = valid.left(end1);
    // 100 000 * 52 bytes plus 17 for the innermost empty tree. The tree blocks lie inside one
    // another, so they share this one end.
    const quint32 total = end1 + quint32(levels) * perLevel + 13 + 4;
    for (int i = 0; i < levels; ++i) {
        const quint32 p = quint32(bytes.size());
        // The first child starts after this header, the count and the path: 13 + 4 + 6 = 23.
        appendHeader(bytes, 2, total, p + 23, 0xFFFFFFFFu);
        appendBE32(bytes, 1);
        appendBE32(bytes, 1);
        bytes.append("x\0", 2);
        // The item block ends at p + 52, and its sibling is the tree block of the next level,
        // which starts right there.
        appendHeader(bytes, 3, p + perLevel, 0xFFFFFFFFu, p + perLevel);
        appendBE32(bytes, 0);
        bytes.append(QByteArray(8, 0));
        // The directory attribute makes the reader go down into the next tree block; without it
        // the record would also need the two codes.
        appendBE32(bytes, CBackupItem::attrDirectory);
    }
    appendHeader(bytes, 2, total, 0xFFFFFFFFu, 0xFFFFFFFFu);
    appendBE32(bytes, 0);
    // The built length must match the offsets written into the blocks; otherwise the load could
    // fail for a wrong size instead of the depth.
    ASSERT_EQ(quint32(bytes.size()), total);
    expectCleanLoad(bytes, true);
}

TEST_F(HostileBinaryInfoFileTest, RandomBytesFail) {
    // The fixed seed gives the same 300 inputs on each run, so a failure can be repeated from its
    // traced index.
    QRandomGenerator random(20261215);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 1 to 1999. When fewer than 20 bytes are there, putting in the header
        // below replaces them all and leaves the header alone.
        QByteArray bytes(int(random.bounded(1, 2000)), Qt::Uninitialized);
        for (auto& c : bytes)
            c = char(random.bounded(256));
        if (i % 2)  // with a valid header, so the blocks are really read
            bytes.replace(0, 20, QByteArray::fromHex("54534C2042494E20000000010000000200000000"));
        SCOPED_TRACE(i);
        expectCleanLoad(bytes, false);
    }
}

TEST_F(HostileBinaryInfoFileTest, DamagedFilesFoundByTheFuzzerFailCleanly) {
    // Each file once broke a load (the sanitizer build's leak check watches
    // what a failed load leaves behind): loaded directly, by the agent's
    // reader, and from the backups folder, where it is passed over.
    const QStringList files = {QStringLiteral("bif-leak-1.bif")};
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readFile(QStringLiteral(VK_SOURCE_DIR "/tests/core/data/") + name);
        // An empty array would also fail to load and so look like a pass, hence the check that the
        // data was really read.
        ASSERT_FALSE(bytes.isEmpty());
        expectCleanLoad(bytes, true);
        const QString path = writeFile(QStringLiteral("agent.bif"), bytes);
        CObjPointer<CBackup> agent(new CBackup(QStringLiteral("Docs")));
        // The result is not checked: this reader looks only at the definition, which may be intact
        // in a file whose full load fails.
        agent->loadDefinition(path);

        // Written where the registry looks for its backups; the damaged file must not become an
        // entry there.
        writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bif"), bytes);
        registry.loadRecentBackups();
        EXPECT_TRUE(registry.m_aBackups.empty());
        registry.removeAllBackups();
    }
}

/*
 * Checks how a CBackup object holds its settings, compares and validates names, and works out
 * paths. Most tests build a fresh backup on the heap behind CObjPointer, call a setter or query,
 * and read the public fields directly. A new backup already counts as modified, so tests about
 * change tracking clear m_bModified just before the call they measure. The temporary home from the
 * base class supplies real folders for path tests, and its alert recorder shows which messages
 * were raised. One static, the sort order, is shared by all backups and has to be put back by the
 * test that changes it.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CBackup.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

// Adds nothing to TempHome, which gives these tests homePath() and m_pAlerts; the class exists so
// that they are grouped under a name of their own.
class BackupTest : public TempHome {};

}  // namespace

TEST_F(BackupTest, NewBackupHasTheDefaults) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    EXPECT_EQ(b->m_sName, QStringLiteral("Docs"));
    EXPECT_TRUE(b->m_bCompression);
    // Compares the whole flag word, so a default with any further filter bit set would fail too.
    EXPECT_EQ(b->m_nFilters, quint32(CBackup::filterFinderData));  // hidden files are kept
    EXPECT_EQ(b->m_nIntervalType, intervalWeekly);
    EXPECT_EQ(b->m_nTimeHH, 18);
    EXPECT_EQ(b->m_nTimeMM, 30);
    EXPECT_EQ(b->m_nWeekDay, 5);
    EXPECT_EQ(b->m_nMonthDay, 1);
    EXPECT_EQ(b->m_nMethod, methodFull);
    EXPECT_EQ(b->m_nDeviceType, devStartupVolume);
    EXPECT_EQ(b->m_nSizeLimit, 0u);
    EXPECT_FALSE(b->m_bScheduled);
    EXPECT_FALSE(b->m_bSelected);
    // A backup that was just created counts as changed. The tests below rely on knowing this:
    // without resetting the flag they could not tell whether a setter raised it.
    EXPECT_TRUE(b->m_bModified);
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail. None is the
    // stored form of "not set", and the setters keep to it as well.
    EXPECT_TRUE(b->m_sDestPath.isNull());
    EXPECT_TRUE(b->m_sExcludePattern.isNull());
    EXPECT_TRUE(b->m_aArchiveNames.empty());
}

// Runs the text setters through one table. A change of letter case does not mark the backup
// modified for the name or the pattern, yet the new spelling is still stored: from "Docs", setting
// "DOCS" leaves the flag false and the field reads "DOCS".
TEST_F(BackupTest, ChangeCheckedSetters) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing and so
        // convert to it.
        void (*set)(CBackup&, const QString&);
        // Pointer to the member that the setter is expected to write, so one loop can preset and
        // inspect a different field in each row.
        QString CBackup::*field;
        const char* before;  // nullptr: none
        const char* after;
        bool modified;
    };
    auto setName = [](CBackup& b, const QString& v) { b.setName(v); };
    auto setDest = [](CBackup& b, const QString& v) { b.setDestPath(v); };
    auto setPattern = [](CBackup& b, const QString& v) { b.setExcludePattern(v); };
    auto setArchive = [](CBackup& b, const QString& v) { b.setSelectedArchive(v); };
    const Case cases[] = {
        {"name, other case", setName, &CBackup::m_sName, "Docs", "DOCS", false},
        {"name, other text", setName, &CBackup::m_sName, "Docs", "Mail", true},
        {"location from none", setDest, &CBackup::m_sDestPath, nullptr, "/tmp", true},
        {"location to none", setDest, &CBackup::m_sDestPath, "/tmp", "", true},
        {"location none to none", setDest, &CBackup::m_sDestPath, nullptr, "", false},
        {"pattern, other case", setPattern, &CBackup::m_sExcludePattern, "*.o", "*.O", false},
        {"archive", setArchive, &CBackup::m_sSelectedArchive, "a", "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        (*b).*c.field = c.before ? QString::fromUtf8(c.before) : QString();
        // The start value was written straight into the field, past the setter; clearing the flag
        // here leaves the setter call as the one thing that can raise it.
        b->m_bModified = false;
        // For an "after" of "" this passes an empty string that is not null, so the isNull() check
        // below proves that the setter itself turns empty into none.
        c.set(*b, QString::fromUtf8(c.after));
        EXPECT_EQ(b->m_bModified, c.modified);
        // The new spelling is stored in every case; empty is stored as none.
        if (*c.after)
            EXPECT_EQ((*b).*c.field, QString::fromUtf8(c.after));
        else
            EXPECT_TRUE(((*b).*c.field).isNull());
    }
}

// With a disc writer as the device, a new destination path is stored but does not count as a
// change to the backup, for a path under /Volumes and for any ordinary folder alike.
TEST_F(BackupTest, DiscLocationNeverMarksModified) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->setLocationDevice(QStringLiteral("DVD"), devDiscWriter);
    // Choosing the device may raise the flag by itself, so it is cleared before the two path
    // changes.
    b->m_bModified = false;
    b->setDestPath(QStringLiteral("/Volumes/Backup Disc"));
    b->setDestPath(QStringLiteral("/tmp/elsewhere"));
    EXPECT_FALSE(b->m_bModified);
    EXPECT_EQ(b->m_sDestPath, QStringLiteral("/tmp/elsewhere"));
}

// The device name compares without regard to case, while the device type counts on its own:
// "Extern" to "EXTERN" leaves the flag clear, and the same name with another type sets it.
TEST_F(BackupTest, LocationDevice) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->setLocationDevice(QStringLiteral("Extern"), devLocalVolume);
    b->m_bModified = false;
    b->setLocationDevice(QStringLiteral("EXTERN"), devLocalVolume);
    EXPECT_FALSE(b->m_bModified);
    b->setLocationDevice(QStringLiteral("EXTERN"), devDiscWriter);
    EXPECT_TRUE(b->m_bModified);
    EXPECT_EQ(b->m_nDeviceType, devDiscWriter);
}

// The same moment in UTC and in local time is one QDateTime value, so converting it is no change;
// one second more is.
TEST_F(BackupTest, LastBuiltDateUsesDateEquality) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    b->setLastBuiltDate(when);
    b->m_bModified = false;
    b->setLastBuiltDate(when.toLocalTime());
    EXPECT_FALSE(b->m_bModified);
    b->setLastBuiltDate(when.addSecs(1));
    EXPECT_TRUE(b->m_bModified);
}

// Without a destination path the result is the bare name. With one, passing true as the second
// argument also brings the folder into being, including the missing levels Backups and Nested,
// which this test does not create itself.
TEST_F(BackupTest, AbsolutePathName) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    EXPECT_EQ(b->getAbsolutePathName(false, false), QStringLiteral("Docs"));
    b->setDestPath(homePath(QStringLiteral("Backups/Nested")));
    const QString folder = b->getAbsolutePathName(false, true);
    EXPECT_EQ(folder, homePath(QStringLiteral("Backups/Nested/Docs")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// Asking for the folder to be created must not make anything under /Volumes for a disk that is not
// there, because that would leave an ordinary folder posing as a mounted disk. The path is still
// returned in full.
TEST_F(BackupTest, AbsolutePathNameNeverInventsAMissingVolume) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->setLocationDevice(QStringLiteral("NoSuchDisk"), devLocalVolume);
    b->setDestPath(QStringLiteral("/Volumes/NoSuchDisk-vk-test/Backups"));
    EXPECT_EQ(b->getAbsolutePathName(false, true), QStringLiteral("/Volumes/NoSuchDisk-vk-test/Backups/Docs"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Volumes/NoSuchDisk-vk-test")));
}

// The limit applies to the UTF-8 length and is inclusive: 74 bytes pass, 75 fail. A path that is
// too long raises one critical alert, while a null path is refused silently.
TEST_F(BackupTest, MultiVolumePathLimitCountsUtf8Bytes) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    struct Case {
        QString path;
        bool ok;
    };
    const QString base = QStringLiteral("/") + QString(73, QLatin1Char('a'));  // 74 bytes
    const Case cases[] = {
        {base, true},
        {base + QLatin1Char('b'), false},                                            // 75 bytes
        {QStringLiteral("/") + QString(72, QLatin1Char('a')) + QChar(0xE9), false},  // é is 2 bytes: 75
        {QStringLiteral("/") + QString(71, QLatin1Char('a')) + QChar(0xE9), true},   // 74
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Alerts pile up in the recorder, so it is emptied to let each case count its own.
        m_pAlerts->clear();
        EXPECT_EQ(b->checkIfArchiveNameConformToMultiVol(c.path, 74), c.ok);
        const bool alerted = !c.ok && !c.path.isNull();
        // An assertion rather than an expectation, because first() below must not be called on an
        // empty list.
        ASSERT_EQ(m_pAlerts->alerts().size(), alerted ? 1 : 0);
        if (alerted) {
            const CAlertRequest& alert = m_pAlerts->alerts().first();
            EXPECT_EQ(alert.style, CAlertRequest::Critical);
            // Both failing rows report 75 although the second path has 74 characters: 1 slash + 72
            // letters + 2 bytes for é = 75. The number shown is therefore bytes, whatever the text
            // calls it.
            EXPECT_EQ(alert.title, QStringLiteral("Path \"%1\" is too long - 75 symbols!").arg(c.path));
            EXPECT_EQ(alert.message,
                      QStringLiteral("The total archive path can't be longer then 74 symbols if you use multi-volume "
                                     "(archive size limit) option.\nYou may decrease the path by changing: backup "
                                     "name and/or location folder."));
            EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        }
    }
}

// Equality and order ignore case, so "docs" and "DOCS" are equal and neither sorts first. A backup
// without a name equals nothing, not even itself.
TEST_F(BackupTest, NamesCompareIgnoringCase) {
    CObjPointer<CBackup> a(new CBackup(QStringLiteral("docs"))), b(new CBackup(QStringLiteral("DOCS")));
    CObjPointer<CBackup> none(new CBackup(QString()));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a < *b);
    EXPECT_FALSE(*none == *none);
    EXPECT_FALSE(*none < *a);
    // The sort order is a static that lessFunc reads: at -1 the order is reversed, so "z" comes
    // before "docs".
    CBackup::m_nSortOrder = -1;
    EXPECT_TRUE(CBackup::lessFunc(CObjPointer<CBackup>(new CBackup(QStringLiteral("z"))), a));
    // Puts back the ascending order for later tests. The check above is an EXPECT, so this line is
    // reached even when it fails.
    CBackup::m_nSortOrder = 1;
}

// The fast comparison of the item trees keeps QString's case-insensitive
// order, ASCII or not.
TEST_F(BackupTest, PathsCompareIgnoringCaseInQStringOrder) {
    const char16_t* texts[] = {u"",
                               u"a",
                               u"A",
                               u"ab",
                               u"aB",
                               u"b",
                               u"Z",
                               u"_",
                               u"[",
                               u"`",
                               u"a/b",
                               u"a b",
                               u"a.b",
                               u"\u00e9t\u00e9",
                               u"\u00c9T\u00c9",
                               u"e",
                               u"\u00df",
                               u"ss",
                               u"\u0130",
                               u"i",
                               u"\U0001F600",
                               u"\U0001F601",
                               u"d000/s000/plain 000001.txt",
                               u"D000/S000/PLAIN 000001.TXT"};
    // Comparison functions promise a sign, not a size, so -3 and -1 both have to count as -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // Every text meets every other in both orders, and itself, so a comparison that is not
    // antisymmetric is noticed as well.
    for (const char16_t* a : texts) {
        for (const char16_t* b : texts) {
            const QString x = QString::fromUtf16(a), y = QString::fromUtf16(b);
            EXPECT_EQ(sign(CPath::compareIgnoringCase(x, y)), sign(x.compare(y, Qt::CaseInsensitive)))
                << x.toStdString() << " " << y.toStdString();
        }
    }
}

// The name becomes the last part of the backup's folder path, so "/", "." and ".." are refused, as
// are control characters, including DEL and the C1 range. Spaces, a leading dash, three dots and
// non-ASCII letters are allowed.
TEST_F(BackupTest, ValidNames) {
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("Docs"), true},
        {QStringLiteral(" spaced name "), true},
        {QStringLiteral("-dash"), true},
        {QStringLiteral("..."), true},
        {QString(), false},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("return\r"), false},
        {QStringLiteral("del\x7f"), false},
        {QStringLiteral("c1") + QChar(0x85), false},
        {QStringLiteral("caf\u00e9 \u65e5\u8a18"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBackup::isValidName(c.name), c.valid) << c.name.toStdString();
}

// Cleaning turns a run of control characters into a single space, trims the ends and replaces "/"
// with "-": the three characters in "a\r\n\tb" give "a b". When what remains is no usable name, as
// with ".\n", the result is empty.
TEST_F(BackupTest, ImportedNamesAreCleaned) {
    const struct {
        QString name;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("Docs"), QStringLiteral("Docs")},
        {QStringLiteral("divorce\nlawyer letters"), QStringLiteral("divorce lawyer letters")},
        {QStringLiteral("a\r\n\tb"), QStringLiteral("a b")},
        {QStringLiteral("\nx\n"), QStringLiteral("x")},
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral("\n\t"), QString()},
        {QStringLiteral(".\n"), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBackup::cleanedName(c.name), c.cleaned) << c.name.toStdString();
        // Ties the two functions together: a cleaned name is either empty or accepted by
        // isValidName.
        EXPECT_TRUE(c.cleaned.isEmpty() || CBackup::isValidName(c.cleaned));
    }
}

// A backup whose location lies inside its own items must recognise its own folder under the name
// an archive member has. That name starts at the top-level item, or is relative to the restore
// folder when one is given: Home/Backups/Docs becomes Backups/Docs when restoring into Home.
TEST_F(BackupTest, OwnFilesAreNamedAsTheArchiveNamesThem) {
    // Top-level items /h/Home and /h/Other; the location /h/Home/Backups is
    // also reached through the link /h/Link.
    QDir().mkpath(homePath(QStringLiteral("Home/Backups")));
    QDir().mkpath(homePath(QStringLiteral("Other")));
    ASSERT_TRUE(QFile::link(homePath(QStringLiteral("Home/Backups")), homePath(QStringLiteral("Link"))));
    // The home folder's own name, which leads the member names once the whole home is an item.
    const QString top = CPath::lastComponent(homePath());
    struct Case {
        QString dest;
        QString folder;  // restore-to folder, none for the places of origin
        QStringList members;
    };
    // The second row reaches the location through the link and must give the same member name as
    // the first. Elsewhere lies outside both items, and Other does not contain the backup's
    // folder, so both yield nothing.
    const Case cases[] = {
        {homePath(QStringLiteral("Home/Backups")), QString(), {QStringLiteral("Home/Backups/Docs")}},
        {homePath(QStringLiteral("Link")), QString(), {QStringLiteral("Home/Backups/Docs")}},
        {homePath(QStringLiteral("Elsewhere")), QString(), {}},
        {homePath(QStringLiteral("Home/Backups")), homePath(QStringLiteral("Home")), {QStringLiteral("Backups/Docs")}},
        {homePath(QStringLiteral("Home/Backups")), homePath(QStringLiteral("Other")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest.toStdString() + " into " + c.folder.toStdString());
        CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Docs")));
        backup->setDestPath(c.dest);
        backup->insertNewItem(homePath(QStringLiteral("Home")), {});
        backup->insertNewItem(homePath(QStringLiteral("Other")), {});
        QStringList found;
        EXPECT_EQ(backup->ownMemberNames(c.folder, backup->getOwnPaths(), &found), c.members);
        // Found paths keep the spelling of the location: through the link the path is Link/Docs
        // although the member is Home/Backups/Docs.
        EXPECT_EQ(found,
                  c.members.isEmpty() ? QStringList() : QStringList{CPath::join(c.dest, QStringLiteral("Docs"))});
        // Home contains the backup's folder but is not inside it, so the test must not work in
        // that direction.
        EXPECT_FALSE(backup->isInOwnFolder(homePath(QStringLiteral("Home"))));
        EXPECT_TRUE(backup->isInOwnFolder(CPath::join(c.dest, QStringLiteral("Docs/x"))));
        backup->removeAllItems();
    }
    // A top-level item inside the backup's folder is all the backup's own.
    CObjPointer<CBackup> inside(new CBackup(QStringLiteral("Docs")));
    inside->setDestPath(homePath(QStringLiteral("Home")));
    inside->insertNewItem(homePath(QStringLiteral("Home/Docs/sub")), {});
    // The item Home/Docs/sub lies within the folder Home/Docs, so the item's own name is the
    // answer. A null pointer is passed for the found paths when they are not wanted.
    EXPECT_EQ(inside->ownMemberNames(QString(), inside->getOwnPaths(), nullptr), QStringList{QStringLiteral("sub")});
    inside->removeAllItems();

    // The whole home: its info files in the backups folder are its own too.
    CObjPointer<CBackup> home(new CBackup(QStringLiteral("Docs")));
    home->setDestPath(homePath(QStringLiteral("Home/Backups")));
    home->insertNewItem(homePath(), {});
    const QString library = QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs");
    // The lists are compared in order: the backup's folder first, then the .bif and the .bifx
    // file.
    EXPECT_EQ(home->ownMemberNames(QString(), home->getOwnPaths(), nullptr),
              (QStringList{top + QStringLiteral("/Home/Backups/Docs"),
                           top + QLatin1Char('/') + library + QStringLiteral(".bif"),
                           top + QLatin1Char('/') + library + QStringLiteral(".bifx")}));
    home->removeAllItems();
}

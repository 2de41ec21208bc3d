// What each incremental build found gone, as the info files keep it, and
// the archive an "as of" date names.
#include <QDateTime>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "TempHome.h"
#include "core/CBackup.h"

namespace {

class VanishedItemsTest : public TempHome {};

const QString kFirst = QStringLiteral("incr20261216101500n.tgz");
const QString kSecond = QStringLiteral("incr20261216102000n.tgz");
const QString kThird = QStringLiteral("incr20261217080000n.tgz");

CObjPointer<CBackup> chainOfThree() {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Chain")));
    b->m_nMethod = methodIncremental;
    for (const QString& name : {kFirst, kSecond, kThird})
        b->addArchName(name);
    return b;
}

// Both forms keep the notes of the recorded archives, names with blanks,
// line breaks and non-ASCII letters as they are; a note of an archive that
// is no longer recorded is not written.
TEST_F(VanishedItemsTest, BothInfoFileFormsKeepTheNotesOfRecordedArchives) {
    CObjPointer<CBackup> b = chainOfThree();
    b->m_aVanishedItems.insert(kSecond,
                               {QStringLiteral("Tree/name with blanks.txt"), QStringLiteral("Tree/caf\u00e9")});
    b->m_aVanishedItems.insert(kThird, {QStringLiteral("Tree/line\nbreak")});
    b->m_aVanishedItems.insert(QStringLiteral("incr20261201000000n.tgz"), {QStringLiteral("Tree/gone")});
    QMap<QString, QStringList> expected = b->m_aVanishedItems;
    expected.remove(QStringLiteral("incr20261201000000n.tgz"));
    for (const QString& file : {QStringLiteral("Chain.bif"), QStringLiteral("Chain.bifx")}) {
        SCOPED_TRACE(file.toStdString());
        const QString path = homePath(file);
        ASSERT_TRUE(b->saveTo(path));
        CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
        ASSERT_TRUE(copy->load(path, false));
        EXPECT_EQ(copy->m_aVanishedItems, expected);
        EXPECT_EQ(copy->m_aArchiveNames, b->m_aArchiveNames);
        copy->removeAllItems();
    }
    // Without notes nothing is added to either form.
    CObjPointer<CBackup> plain = chainOfThree();
    ASSERT_TRUE(plain->saveTo(homePath(QStringLiteral("Plain.bifx"))));
    EXPECT_FALSE(readFile(homePath(QStringLiteral("Plain.bifx"))).contains("VanishedItems"));
}

TEST_F(VanishedItemsTest, AnAsOfTimeNamesTheLastArchiveBuiltThenOrBefore) {
    CObjPointer<CBackup> b = chainOfThree();
    b->addArchName(QStringLiteral("full20261216103000n.tgz"));  // not of the chain
    struct Case {
        QDateTime when;
        QString archive;
    };
    const QDate day(2026, 12, 16);
    const QList<Case> cases = {
        {QDateTime(day, QTime(10, 14, 59)), QString()},      {QDateTime(day, QTime(10, 15, 0)), kFirst},
        {QDateTime(day, QTime(10, 19, 59)), kFirst},         {QDateTime(day, QTime(23, 59, 59)), kSecond},
        {QDateTime(day.addDays(1), QTime(8, 0, 0)), kThird}, {QDateTime(day.addYears(1), QTime(0, 0, 0)), kThird},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when.toString().toStdString());
        EXPECT_EQ(b->incrementalArchiveAsOf(c.when), c.archive);
    }
}

}  // namespace

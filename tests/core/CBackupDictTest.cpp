#include <QDateTime>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CDictKeys.h"

namespace {

class BackupDictTest : public TempHome {
protected:
    static QVariantMap sub(const QVariantMap& dict, const QString& key) { return dict.value(key).toMap(); }
};

}  // namespace

TEST_F(BackupDictTest, WritesEveryKeyWithItsType) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->setLocationDevice(QStringLiteral("Extern"), devLocalVolume);
    b->setDestPath(QStringLiteral("/Volumes/Extern"));
    b->m_nMethod = methodIncremental;
    b->m_bCompression = false;
    b->m_nSizeLimit = 5000000000ull;
    b->m_nFilters = CBackup::filterAliases | CBackup::filterPattern;
    b->setExcludePattern(QStringLiteral("*.o"));
    b->m_bScheduled = true;
    b->m_nIntervalType = intervalMonthly;
    b->m_nTimeHH = 7;
    b->m_nTimeMM = 5;
    b->m_nWeekDay = 2;
    b->m_nMonthDay = 28;
    b->setLastBuiltDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    b->setSelectedArchive(QStringLiteral("incr20231114221320n.tar"));
    b->addArchName(QStringLiteral("incr20231114221320n.tar"));
    b->addArchName(QStringLiteral("full20231101000000n.tar"));
    auto top = b->insertNewItem(QStringLiteral("/Users/ann/Documents"), {});
    top->m_nAttributes |= CBackupItem::attrDirectory;
    top->m_nCreator = 0x4B415354;
    auto child = top->insertNewItem(QStringLiteral("Documents/a.txt"), top);
    child->m_nSize = 12;
    child->setModificationDate(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));

    QVariantMap d;
    b->saveToDict(d);
    EXPECT_EQ(d.value(cnsName), QStringLiteral("Docs"));
    EXPECT_EQ(sub(d, cnsBackupLocation).value(cnsDeviceType).toInt(), 1);
    EXPECT_EQ(sub(d, cnsBackupLocation).value(cnsDeviceName), QStringLiteral("Extern"));
    EXPECT_EQ(sub(d, cnsBackupLocation).value(cnsFolder), QStringLiteral("/Volumes/Extern"));
    EXPECT_EQ(sub(d, cnsOptions).value(cnsBackupMethod).toInt(), 1);
    EXPECT_EQ(sub(d, cnsOptions).value(cnsUseCompression).typeId(), QMetaType::Bool);
    EXPECT_EQ(sub(d, cnsOptions).value(cnsBackupSizeLimit).toULongLong(), 5000000000ull);
    const QVariantMap filters = sub(d, cnsFilters);
    EXPECT_FALSE(filters.value(cnsExcludeInvisible).toBool());
    EXPECT_FALSE(filters.value(cnsExcludeFinderData).toBool());
    EXPECT_FALSE(filters.value(cnsExcludeApplications).toBool());
    EXPECT_TRUE(filters.value(cnsExcludeAliases).toBool());
    EXPECT_TRUE(filters.value(cnsExcludeByPattern).toBool());
    EXPECT_EQ(filters.value(cnsExcludePattern), QStringLiteral("*.o"));
    const QVariantMap schedule = sub(d, cnsSchedule);
    EXPECT_TRUE(schedule.value(cnsUseScheduled).toBool());
    EXPECT_EQ(schedule.value(cnsScheduleIntervalType).toInt(), 3);
    EXPECT_EQ(schedule.value(cnsTimeHH).toInt(), 7);
    EXPECT_EQ(schedule.value(cnsTimeMM).toInt(), 5);
    EXPECT_EQ(schedule.value(cnsWeekDay).toInt(), 2);
    EXPECT_EQ(schedule.value(cnsMonthDay).toInt(), 28);
    EXPECT_EQ(d.value(cnsLastBuiltDate).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(d.value(cnsSelectedArchive), QStringLiteral("incr20231114221320n.tar"));
    const QVariantMap names = sub(d, cnsArchiveNames);
    EXPECT_EQ(names.value(QStringLiteral("FN0")), QStringLiteral("full20231101000000n.tar"));
    EXPECT_EQ(names.value(QStringLiteral("FN1")), QStringLiteral("incr20231114221320n.tar"));
    const QVariantMap topDict = sub(sub(d, cnsSubItems), QStringLiteral("Documents"));
    EXPECT_EQ(topDict.value(cnsPath), QStringLiteral("/Users/ann/Documents"));
    EXPECT_EQ(topDict.value(cnsFileCreator).toUInt(), 0x4B415354u);
    EXPECT_FALSE(topDict.contains(cnsModificationDate));
    const QVariantMap childDict = sub(sub(topDict, cnsSubItems), QStringLiteral("a.txt"));
    EXPECT_EQ(childDict.value(cnsPath), QStringLiteral("Documents/a.txt"));
    EXPECT_EQ(childDict.value(cnsSize).toULongLong(), 12u);
    EXPECT_EQ(childDict.value(cnsAttributes).toUInt(), quint32(CBackupItem::attrIncluded));
    EXPECT_FALSE(childDict.contains(cnsSubItems));

    // And it reads back into an equal backup.
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("Other")));
    copy->loadFromDict(d);
    QVariantMap again;
    copy->saveToDict(again);
    EXPECT_EQ(again, d);
}

TEST_F(BackupDictTest, OptionalKeysAreLeftOut) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    QVariantMap d;
    b->saveToDict(d);
    for (const QString& key : {cnsSubItems, cnsArchiveNames, cnsLastBuiltDate, cnsSelectedArchive})
        EXPECT_FALSE(d.contains(key)) << key.toStdString();
    EXPECT_FALSE(sub(d, cnsBackupLocation).contains(cnsFolder));
    EXPECT_FALSE(sub(d, cnsFilters).contains(cnsExcludePattern));
    EXPECT_TRUE(d.contains(cnsOptions));
    EXPECT_TRUE(d.contains(cnsSchedule));
}

TEST_F(BackupDictTest, ValuesOfAnotherTypeLeaveFieldsAlone) {
    QVariantMap d;
    d.insert(cnsName, 42);                               // not a string
    d.insert(cnsOptions, QStringLiteral("not a dict"));  // options keep their defaults
    QVariantMap schedule;
    schedule.insert(cnsUseScheduled, 1);                             // integer, not a boolean
    schedule.insert(cnsTimeHH, QVariant::fromValue<qint64>(70000));  // out of 16-bit range
    schedule.insert(cnsTimeMM, QVariant::fromValue<qint64>(-5));
    schedule.insert(cnsWeekDay, QStringLiteral("3"));
    d.insert(cnsSchedule, schedule);
    QVariantMap filters;
    filters.insert(cnsExcludeInvisible, false);
    filters.insert(cnsExcludeAliases, QStringLiteral("yes"));
    d.insert(cnsFilters, filters);
    d.insert(cnsLastBuiltDate, QStringLiteral("2005-03-01"));
    d.insert(QStringLiteral("SomethingNew"), QVariantList{1, 2});

    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->loadFromDict(d);
    EXPECT_EQ(b->m_sName, QStringLiteral("Docs"));
    EXPECT_EQ(b->m_nMethod, methodFull);
    EXPECT_TRUE(b->m_bCompression);
    EXPECT_EQ(b->m_nSizeLimit, 0u);
    EXPECT_FALSE(b->m_bScheduled);
    EXPECT_EQ(b->m_nTimeHH, 18);
    EXPECT_EQ(b->m_nTimeMM, -5);  // a signed 16-bit field takes a negative value
    EXPECT_EQ(b->m_nWeekDay, 5);
    EXPECT_EQ(b->m_nFilters, quint32(CBackup::filterFinderData));
    EXPECT_FALSE(b->m_pLastBuiltDate.isValid());
}

TEST_F(BackupDictTest, NamesThatAreNoFileNamesAreNotTaken) {
    for (const QString& bad :
         {QStringLiteral("../../outside"), QStringLiteral(".."), QStringLiteral(""), QStringLiteral("a/b")}) {
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        b->loadFromDict(QVariantMap{{cnsName, bad}});
        EXPECT_EQ(b->m_sName, QStringLiteral("Docs")) << bad.toStdString();
    }
}

TEST_F(BackupDictTest, SubItemsFollowTheContainerRule) {
    QVariantMap x{{cnsPath, QStringLiteral("/a/X")}, {cnsSize, 1}};
    QVariantMap y{{cnsPath, QStringLiteral("/b/x")}, {cnsSize, 2}};
    QVariantMap noPath{{cnsSize, 3}};
    QVariantMap child{{cnsPath, QStringLiteral("X/c")}};
    x.insert(cnsSubItems, QVariantMap{{QStringLiteral("ignored key"), child}});
    QVariantMap d{{cnsSubItems, QVariantMap{{QStringLiteral("k1"), x},
                                            {QStringLiteral("k2"), y},
                                            {QStringLiteral("k3"), noPath},
                                            {QStringLiteral("k4"), QStringLiteral("not a dict")}}}};
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->loadFromDict(d);
    ASSERT_EQ(b->m_aItems.size(), 1u);
    const auto& top = b->m_aItems.front();
    EXPECT_EQ(top->m_sPath, QStringLiteral("/a/X"));
    ASSERT_EQ(top->m_aItems.size(), 1u);
    EXPECT_EQ(top->m_aItems.front()->getAbsolutePath(), QStringLiteral("/a/X/c"));
    EXPECT_EQ(top->m_aItems.front()->getParent().get(), top.get());
}

TEST_F(BackupDictTest, ReloadAddsToWhatIsThere) {
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    auto kept = b->insertNewItem(QStringLiteral("/a/X"), {});
    kept->m_nSize = 99;
    b->addArchName(QStringLiteral("vers20240101000000n.tar"));
    QVariantMap d{
        {cnsSubItems, QVariantMap{{QStringLiteral("X"), QVariantMap{{cnsPath, QStringLiteral("/b/x")}, {cnsSize, 1}}},
                                  {QStringLiteral("Y"), QVariantMap{{cnsPath, QStringLiteral("/b/Y")}}}}},
        {cnsArchiveNames, QVariantMap{{QStringLiteral("FN0"), QStringLiteral("vers20240202000000n.tar")},
                                      {QStringLiteral("FN1"), QStringLiteral("not-an-archive.txt")},
                                      {QStringLiteral("FN2"), QStringLiteral("vers/../../x n.tar")}}}};
    b->loadFromDict(d);
    ASSERT_EQ(b->m_aItems.size(), 2u);
    EXPECT_EQ(b->m_aItems.front()->m_nSize, 99u);  // the existing item stays as it is
    EXPECT_EQ(b->m_aArchiveNames, (std::vector<QString>{QStringLiteral("vers20240101000000n.tar"),
                                                        QStringLiteral("vers20240202000000n.tar")}));
}

// The archive pop-up's entries for a backup: one table of the cases.
#include <QDir>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CBackup.h"
#include "ui/CArchiveMenu.h"

namespace {

// Runs a table of backups through CArchiveMenu::entries() and compares the pop-up rows it returns
// with the expected ones. For each case, backupWith() builds a backup in a temporary HOME,
// recording some archive names and creating files for the names that should exist. The entries are
// then split into parallel lists of titles, names, enabled flags and tags, so a mismatch shows the
// whole menu at once. The row reported as chosen is checked as well, and a null backup is tried
// last.
class ArchiveMenuTest : public TempHome {
protected:
    // A backup whose folder below HOME holds the named archives that exist.
    CObjPointer<CBackup> backupWith(CBMethodType method, const QStringList& recorded, const QStringList& present,
                                    const QString& selected = QString()) {
        CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Mail")));
        backup->setDestPath(homePath(QStringLiteral("Dest")));
        backup->m_nMethod = method;
        // The order recorded here matters: an archive's expected tag is its position in this list,
        // counted from 0.
        for (const QString& name : recorded)
            backup->addArchName(name);
        // Files go below the destination in a folder with the backup's own name, "Mail". A name in
        // recorded but not in present stands for an archive whose file is gone.
        for (const QString& name : present)
            writeFile(QStringLiteral("Dest/Mail/") + name, "tar");
        backup->setSelectedArchive(selected);
        return backup;
    }
    static QStringList titles(const QList<CArchiveMenu::Entry>& entries) {
        QStringList list;
        for (const auto& entry : entries)
            list.append(entry.isSeparator() ? QStringLiteral("---") : entry.title);
        return list;
    }
};

}  // namespace

TEST_F(ArchiveMenuTest, EntriesByMethodAndPresence) {
    const QString i1 = QStringLiteral("incr20240101000000n.tgz");
    const QString i2 = QStringLiteral("incr20240201000000n.tgz");
    // Five seconds after i2 and so in the same minute; with both listed, their titles need seconds
    // to differ, while i1 keeps the short form.
    const QString i3 = QStringLiteral("incr20240201000005n.tgz");
    const QString f1 = QStringLiteral("full20240101000000n.tgz");
    const QString v1 = QStringLiteral("vers20240101000000n.tar");
    const QString v2 = QStringLiteral("vers20240301000000n.tar");
    // Shown without the mark the selection keeps.
    const QString all = QStringLiteral("All incremental archives");
    const QString allMark = QStringLiteral(".All incremental archives");
    // The four lists run parallel, one element per menu row, separators included. A tag of 0 or
    // more is an index into recorded; -1 is "Not found", -2 the entry for all and -3 the
    // separator. chosen is a row of the menu, not a tag: with i1 selected out of two archives, the
    // rows are all, separator, i2, i1, so chosen is 3 although i1's tag is 0.
    struct Case {
        const char* what;
        CBMethodType method;
        QStringList recorded, present;
        QString selected;
        QStringList titles;
        QStringList names;  // what each entry selects
        QList<bool> enabled;
        QList<int> tags;
        int chosen;
    };
    const Case cases[] = {
        {"one incremental archive: no entry for all",
         methodIncremental,
         {i1},
         {i1},
         {},
         {"Incremental, 1 Jan 2024 00:00"},
         {i1},
         {true},
         {0},
         0},
        {"two: the entry, a separator, newest first",
         methodIncremental,
         {i1, i2},
         {i1, i2},
         {},
         {all, "---", "Incremental, 1 Feb 2024 00:00", "Incremental, 1 Jan 2024 00:00"},
         {allMark, "---", i2, i1},
         {true, false, true, true},
         {-2, -3, 1, 0},
         0},
        {"the selected archive is chosen",
         methodIncremental,
         {i1, i2},
         {i1, i2},
         i1,
         {all, "---", "Incremental, 1 Feb 2024 00:00", "Incremental, 1 Jan 2024 00:00"},
         {allMark, "---", i2, i1},
         {true, false, true, true},
         {-2, -3, 1, 0},
         3},
        {"the entry for all is chosen by its mark",
         methodIncremental,
         {i1, i2},
         {i1, i2},
         allMark,
         {all, "---", "Incremental, 1 Feb 2024 00:00", "Incremental, 1 Jan 2024 00:00"},
         {allMark, "---", i2, i1},
         {true, false, true, true},
         {-2, -3, 1, 0},
         0},
        {"two builds in one minute: their seconds",
         methodIncremental,
         {i1, i2, i3},
         {i1, i2, i3},
         i2,
         {all, "---", "Incremental, 1 Feb 2024 00:00:05", "Incremental, 1 Feb 2024 00:00:00",
          "Incremental, 1 Jan 2024 00:00"},
         {allMark, "---", i3, i2, i1},
         {true, false, true, true, true},
         {-2, -3, 2, 1, 0},
         3},
        {"versions among full archives: only versions",
         methodVersions,
         {f1, v1, v2},
         {f1, v1, v2},
         {},
         {"Version, 1 Mar 2024 00:00", "Version, 1 Jan 2024 00:00"},
         {v2, v1},
         {true, true},
         {2, 1},
         0},
        {"a missing file is listed disabled",
         methodFull,
         {f1},
         {},
         f1,
         {"Full, 1 Jan 2024 00:00"},
         {f1},
         {false},
         {0},
         0},
        {"none of the method: Not found", methodFull, {v1}, {v1}, {}, {"Not found"}, {""}, {true}, {-1}, 0},
        {"a selection not listed: the first",
         methodVersions,
         {v1, v2},
         {v1, v2},
         QStringLiteral("gone.tar"),
         {"Version, 1 Mar 2024 00:00", "Version, 1 Jan 2024 00:00"},
         {v2, v1},
         {true, true},
         {1, 0},
         0},
    };
    for (const Case& c : cases) {
        // The cases share one HOME, so files left by an earlier case would count as present: f1 is
        // written for the versions case and must be gone when the missing file case runs.
        QDir(homePath(QStringLiteral("Dest"))).removeRecursively();
        CObjPointer<CBackup> backup = backupWith(c.method, c.recorded, c.present, c.selected);
        // No case expects -5, so a call that leaves chosen unset fails the check below.
        int chosen = -5;
        const QList<CArchiveMenu::Entry> entries = CArchiveMenu::entries(backup.get(), &chosen);
        EXPECT_EQ(titles(entries), c.titles) << c.what;
        QStringList names;
        QList<bool> enabled;
        QList<int> tags;
        for (const auto& entry : entries) {
            names.append(entry.isSeparator() ? QStringLiteral("---") : entry.name);
            enabled.append(entry.enabled);
            tags.append(entry.tag);
            // An archive's file name is its tooltip.
            if (entry.tag >= 0) {
                EXPECT_EQ(entry.toolTip, entry.name) << c.what;
            }
        }
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(enabled, c.enabled) << c.what;
        EXPECT_EQ(tags, c.tags) << c.what;
        EXPECT_EQ(chosen, c.chosen) << c.what;
    }
    // Starts at 0 so that the -1 expected for a null backup must have been written by the call.
    int chosen = 0;
    EXPECT_TRUE(CArchiveMenu::entries(nullptr, &chosen).isEmpty());
    EXPECT_EQ(chosen, -1);
}

#pragma once
// The entries of the contents browser's archive pop-up for a backup: for an
// incremental backup with two or more archives "All incremental archives"
// and a separator; the recorded archives of the backup's method, newest
// first, each shown by its kind and date ("Incremental, 16 Dec 2026 18:25",
// with the seconds when two builds share a minute) with its file name as
// the tooltip, and enabled only while its file is in the backup's folder;
// "Not found" when there is none. Each entry carries what choosing it
// selects (the archive's file name); one entry is chosen: the backup's
// selected archive, else the first.
#include <QList>
#include <QString>

class CBackup;

class CArchiveMenu {
public:
    static constexpr int kAllIncrementalTag = -2;
    static constexpr int kNotFoundTag = -1;
    static constexpr int kSeparatorTag = -3;

    struct Entry {
        QString title;
        int tag = kSeparatorTag;  // index in the recorded list, or one of the tags above
        bool enabled = true;
        QString name;     // what choosing the entry selects: a file name, or the all-archives mark
        QString toolTip;  // the file name of an archive
        bool isSeparator() const { return tag == kSeparatorTag; }
    };

    // The entries for backup (none without one), and which is chosen.
    static QList<Entry> entries(CBackup* backup, int* chosen = nullptr);
    // The title of the "all incremental archives" entry.
    static QString allIncrementalTitle();
    // What choosing that entry selects: the title after a dot, the mark
    // the restore and the listing recognise (and info files keep).
    static QString allIncrementalSelection();
};

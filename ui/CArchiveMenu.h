#pragma once
// The entries of the contents browser's archive pop-up for a backup: for an
// incremental backup with two or more archives ".All incremental archives"
// and a separator; the recorded archives of the backup's method, newest
// first, each enabled only while its file is in the backup's folder; "Not
// found" when there is none. One entry is chosen: the backup's selected
// archive, else the first.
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
        bool isSeparator() const { return tag == kSeparatorTag; }
    };

    // The entries for backup (none without one), and which is chosen.
    static QList<Entry> entries(CBackup* backup, int* chosen = nullptr);
    // The title of the "all incremental archives" entry.
    static QString allIncrementalTitle();
};

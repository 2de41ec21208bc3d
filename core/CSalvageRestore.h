#pragma once
// A salvage restore takes what tar can still read from a damaged archive,
// into an empty folder only: the check before the restore reports the
// damage and lets the extraction run, and afterwards the files the backup
// recorded are compared with what arrived. Used by "kastell restore
// --salvage"; an ordinary restore never extracts from a damaged archive.
#include <QString>
#include <QStringList>

class CBackup;

class CSalvageRestore {
public:
    static bool isActive();
    static void setActive(bool active);
    // Whether a salvage restore met an archive that did not match its seal.
    static bool damageSeen();
    static void noteDamage();

    struct Report {
        QStringList m_aMissing;  // recorded files that are not in the folder
        QStringList m_aSuspect;  // files that arrived with another size
    };
    // The recorded files of the backup (items stored in its archive) against
    // what is in folder, by their member paths.
    static Report compare(const CBackup& backup, const QString& folder);
};

#pragma once
// The line below a backup's location: the free space of the volume that
// will receive the archives, the size of what the backup includes (the
// sizes of its item tree, from the last scan), and a plain warning when the
// next full build will not fit (or, compressed, may not fit).
#include <QList>
#include <QString>
#include <optional>

#include "platform/CLocalVolumes.h"

class CBackup;

struct CLocationSpace {
    enum State {
        stNoLocation,  // no folder chosen yet
        stDisc,        // built in a temporary folder and burned
        stNotMounted,  // the location's volume is not mounted
        stUnknown,     // the free space could not be read
        stFits,
        stMayNotFit,  // compressed: more than the free space before compression
        stWillNotFit,
    };
    State state = stNoLocation;
    QString volumeName;  // the display name of the location's volume
    quint64 freeBytes = 0;
    quint64 includedBytes = 0;
    bool scanned = false;  // the tree holds more than bare top-level folders

    // Works out the line for backup with the volumes mounted now.
    static CLocationSpace measure(const CBackup& backup, const QList<CLocalVolume>& volumes);
    // The bytes of the included files of the tree: a folder switched off
    // counts nothing, links count nothing (tar stores them as links).
    static quint64 includedBytesOf(const CBackup& backup);
    // The bytes a user may still write on the volume of path (its nearest
    // existing folder); none when they cannot be read.
    static std::optional<quint64> freeBytesAt(const QString& path);

    // The text of the line, in the locale's units.
    QString text() const;
    bool isWarning() const { return state == stWillNotFit || state == stMayNotFit || state == stNotMounted; }
};

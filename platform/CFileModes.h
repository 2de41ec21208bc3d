#pragma once
// Keeping what the user backs up to the user: archives, info files and logs
// hold copies of the user's files or their names, so they are made readable
// by their owner alone. A file system without Unix modes (FAT, exFAT, many
// network shares) refuses or ignores a change of mode; that is no error and
// nothing is reported.
#include <QString>

class CFileModes {
public:
    // The file-creation mask of a child that writes private files (0600
    // files, 0700 folders).
    static constexpr int kPrivateMask = 077;

    // Takes the group and other permission bits off path (a symbolic link
    // is left alone). True when path had some of them and has none now,
    // false when there was nothing to narrow or the change did not hold.
    static bool narrowToOwner(const QString& path);
    // Makes folder (its parent must exist) readable by its owner alone;
    // an existing folder is narrowed. True when the folder exists afterwards.
    static bool makePrivateFolder(const QString& folder);
};

#pragma once
// Files that are in a known state after a crash or a power cut: their data
// reaches the disk before a rename makes them visible, and the folder's
// entries (creations, renames, deletions) are forced to disk after. A file
// system that cannot sync (some network shares) answers false and loses
// only durability, never the file.
#include <QByteArray>
#include <QString>

class CDurableFile {
public:
    // Forces the data of the file at path to disk.
    static bool syncFile(const QString& path);
    // Forces the entries of folder to disk.
    static bool syncFolder(const QString& folder);
    // syncFolder of the folder that holds path.
    static bool syncFolderOf(const QString& path);
    // Writes bytes to path so that path holds either its old content or all
    // of bytes, whatever happens: a new file beside it (its name begins with
    // path and ends in "~"), synced, renamed over path, the folder synced.
    // The file keeps the permissions of the one it replaces, else mode
    // (before the process's creation mask). False, with path unchanged and
    // nothing left beside it, when anything fails.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, int mode = 0666);
    // The same for a copy of the file at from (copied by the kernel where
    // it can); false, with path unchanged, when from cannot be read.
    static bool copyAtomically(const QString& from, const QString& path, int mode = 0666);
    // Renames from to to (replacing a file there), then syncs to's folder.
    static bool renameDurably(const QString& from, const QString& to);
};

#pragma once
// What the versions dialog and the browser's all-archives results do with
// one version of a file (a CArchiveFinder hit): restore it from its archive
// to its place or into a folder through the registry's queue (which asks
// before anything may be replaced), or extract it into the per-user
// temporary folder, read-only, and open it in the desktop's default
// application.
#include <QString>
#include <QStringList>

#include "core/CArchiveFinder.h"

class CBackup;
class IMainWndStatus;

class CArchiveHitActions {
public:
    // The restore list of the hit: to its place "-C", the folder of its
    // top-level item and the member name; into a folder the member name.
    static QStringList restoreList(const CArchiveHit& hit, bool toPlace);
    // Restores the hit from its archive; folder empty restores it to its
    // place. The backup's selected archive is the hit's while the restore
    // is queued and is put back after. False when nothing was started.
    static bool restore(CBackup& backup, const CArchiveHit& hit, const QString& folder, IMainWndStatus* window);
    // Asks for the folder to restore into; empty when cancelled.
    static QString chooseFolder();
    // The per-user folder the versions opened are extracted into (made,
    // private to the user); empty when it cannot be made safely.
    static QString openedVersionsFolder();
    // Extracts the hit into its own folder below openedVersionsFolder and
    // makes it read-only; answers the file's path, or empty with error.
    static QString extractReadOnly(CBackup& backup, const CArchiveHit& hit, QString& error);
    // extractReadOnly, then opens the file in the default application;
    // false with error when either failed.
    static bool openReadOnly(CBackup& backup, const CArchiveHit& hit, QString& error);
};

/*
 * Keeps a backup's name, location and options, compares backups for sorting, and works out whether
 * the folder that holds the archives can be reached or moved. That folder is the location joined
 * with the name, so a change of either one points the backup at another place; m_sArchivesFolder
 * remembers where recorded archives lie once the location moves on. Most text setters go through
 * one helper that decides whether the change marks the backup modified. Questions about volumes go
 * to the host or to CMountPoints, depending on the device type or the form of the path.
 */
#include "core/CBackup.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "core/CArchiveFollower.h"
#include "core/IBackupHost.h"
#include "engine/IBackup.h"
#include "platform/CAlerts.h"
#include "platform/CMountPoints.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

// Shared by the whole process: 1 sorts names ascending, -1 descending. With any other value
// lessFunc answers false for every pair, so a sort sees all backups as equal.
int CBackup::m_nSortOrder = 1;

namespace {

// Two optional texts are the same when both are none, or both are present
// and equal ignoring case.
bool sameText(const QString& a, const QString& b) {
    // QString::compare takes a null and an empty string as equal, so null is settled first: null
    // and "" count as different here.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Optional texts are none rather than empty.
QString optional(const QString& text) {
    return text.isEmpty() ? QString() : text;
}

}  // namespace

CBackup::CBackup(const QString& name) : m_sName(name) {
    m_pIBackup = new IBackup(this, this);
}

CBackup::~CBackup() {
    // A backup that goes away while its driver works: the task is stopped
    // and its end reported like that of any stopped task, so that the count
    // of tar operations and the registry's queue go on.
    m_bDestroying = true;
    // Queued commands count as work too, not just a running one. The destructor of a derived class
    // has already run by now, so this call reaches CBackup's own stopTar and no override.
    if (m_pIBackup && (m_pIBackup->isRunning() || m_pIBackup->cmdVectorSize() > 0))
        stopTar(true, true, QString(), CBackupTaskDesc::opNone, false);
    deleteTmpFiles();
    releaseTaskLockIfIdle();
    delete m_pIBackup;
    // Cleared before the items go, so that a test of m_pIBackup made from here on does not find
    // the deleted driver.
    m_pIBackup = nullptr;
    removeAllItems();
}

namespace {

// C0 and C1 controls and DEL: a line break would split the name's line in
// every list that prints it.
bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}

}  // namespace

bool CBackup::isValidName(const QString& name) {
    // Joined to the location, "." would stand for the location itself and ".." for its parent, not
    // for a folder of the backup. A null name is refused as empty.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && std::none_of(name.begin(), name.end(), isControl);
}

// Example: "a", tab, line break, "/b" becomes "a -b", since the two controls give one blank and
// the slash a dash. The result can be empty (a name of controls alone, or one that trims to "." or
// ".."), so the caller has to test it.
QString CBackup::cleanedName(const QString& name) {
    QString cleaned;
    cleaned.reserve(name.size());
    bool inControls = false;
    for (QChar c : name) {
        if (isControl(c)) {
            if (!inControls)
                cleaned += QLatin1Char(' ');
            inControls = true;
            continue;
        }
        inControls = false;
        cleaned += c == QLatin1Char('/') ? QLatin1Char('-') : c;
    }
    // Trimmed before the test for dots, so that " .. " is caught as well.
    cleaned = cleaned.trimmed();
    return cleaned == QLatin1String(".") || cleaned == QLatin1String("..") ? QString() : cleaned;
}

// The value is stored in every case; the comparison decides just the flag. Going from "Docs" to
// "docs" changes the field but does not mark the backup modified. The flag is never cleared here.
void CBackup::setChecked(QString& field, const QString& value, bool marksModified) {
    const QString next = optional(value);
    if (marksModified && !sameText(field, next))
        m_bModified = true;
    field = next;
}

void CBackup::setName(const QString& name) {
    setChecked(m_sName, name);
}

// The old folder has to be noted before m_sDestPath is overwritten, because it is derived from it.
// With name "X", recorded archives and a move from "/a" to "/b", m_sArchivesFolder becomes "/a/X".
// A folder already noted is kept, so a second move does not replace it.
void CBackup::setDestPath(const QString& path) {
    // Archives recorded in the folder of the old location stay there: an
    // info file of an earlier version did not say where they were built.
    if (m_sArchivesFolder.isEmpty() && !m_aArchiveNames.empty() && m_sDestPath.startsWith(QLatin1Char('/')) &&
        m_nDeviceType != devDiscWriter && !sameText(m_sDestPath, optional(path)))
        m_sArchivesFolder = CPath::join(m_sDestPath, m_sName);
    // For a disc the path is merely where it is mounted now, and getDestPath sets it during a
    // lookup, so it does not count as a change. The device type in force at the call decides this,
    // which makes the order with setLocationDevice matter.
    setChecked(m_sDestPath, path, m_nDeviceType != devDiscWriter);
}

void CBackup::setLocationDevice(const QString& deviceName, CBDeviceType type) {
    const QString name = optional(deviceName);
    if (type != m_nDeviceType || !sameText(name, m_sDeviceName))
        m_bModified = true;
    m_sDeviceName = name;
    m_nDeviceType = type;
}

void CBackup::setSelectedArchive(const QString& name) {
    setChecked(m_sSelectedArchive, name);
}

void CBackup::setExcludePattern(const QString& pattern) {
    setChecked(m_sExcludePattern, pattern);
}

bool CBackup::setCompressionType(CBCompressionType compression) {
    if (!CArchiveCompression::isValid(compression) || compression == compressionType())
        return false;
    m_bCompression = compression != compressionNone;
    // Choosing none leaves m_nCompressor alone: after zstd and then none, the flag is false and
    // the compressor is still zstd, which compressionType() does not show while the flag is off.
    if (m_bCompression)
        m_nCompressor = compression;
    return true;
}

void CBackup::setLastBuiltDate(const QDateTime& date) {
    // Two invalid dates are the same "never built". Valid ones are compared as moments, so the
    // same instant in another time zone is no change.
    const bool same = (!date.isValid() && !m_pLastBuiltDate.isValid()) ||
                      (date.isValid() && m_pLastBuiltDate.isValid() && date == m_pLastBuiltDate);
    if (!same)
        m_bModified = true;
    m_pLastBuiltDate = date;
}

// A lookup that finds a disc also stores its mount path as the location. When no mounted disc has
// an entry of the backup's name, the last known location is returned unchanged.
QString CBackup::getDestPath(bool lookForDisc) {
    if (lookForDisc && m_nDeviceType == devDiscWriter) {
        // A burned disc: "/Volumes/Backup Disc" (or "Backup Disc 1"...), or
        // on Linux the volume "Backup Disc" under a mount root
        // ("/media/<user>/Backup Disc"); the first that holds this backup.
        const QString discName = QStringLiteral("Backup Disc");
        const QString discRoot = QStringLiteral("/Volumes/") + discName;
        QStringList candidates;
        for (const QString& mount : IBackupHost::host().removableMediaPaths()) {
            if (mount.startsWith(discRoot))
                candidates.append(mount);
        }
        candidates += CMountPoints::mountedVolumesNamed(discName);
        for (const QString& mount : candidates) {
            if (QFileInfo::exists(CPath::join(mount, m_sName))) {
                setDestPath(mount);
                break;
            }
        }
    }
    return m_sDestPath;
}

// The returned path does not tell that the folder exists: the outcome of creating it is not passed
// on. With lookForDisc the call may also change the stored location, through getDestPath.
QString CBackup::getAbsolutePathName(bool lookForDisc, bool createFolders) {
    const QString dest = getDestPath(lookForDisc);
    const QString path = CPath::join(dest.isNull() ? QStringLiteral("") : dest, m_sName);
    if (createFolders && !QFileInfo::exists(path)) {
        const bool onVolume = m_nDeviceType == devLocalVolume && path.startsWith(QLatin1String("/Volumes/"));
        IBackupHost::host().createPathFolders(path, onVolume ? 3 : 0);
    }
    return path;
}

bool CBackup::checkIfArchiveNameConformToMultiVol(const QString& archivePath, int limit) {
    if (archivePath.isNull())
        return false;
    // Counted in bytes, not characters: 98 ASCII letters and one "é" make 100, which still passes
    // a limit of 100. A null path is refused above without an alert.
    const qsizetype length = archivePath.toUtf8().size();
    if (length <= limit)
        return true;
    const QString title =
        CStrings::localizedFormat("Path \"%@\" is too long - %d symbols!", {archivePath, QString::number(length)});
    const QString message = CStrings::localizedFormat(
        "The total archive path can't be longer then %d symbols if you use multi-volume (archive size limit) "
        "option.\n%@",
        {QString::number(limit),
         CStrings::localized("You may decrease the path by changing: backup name and/or location folder.")});
    CAlerts::critical(title, message, {CStrings::localized("OK")});
    return false;
}

bool CBackup::operator<(const CBackup& other) const {
    return !m_sName.isNull() && !other.m_sName.isNull() && m_sName.compare(other.m_sName, Qt::CaseInsensitive) < 0;
}

bool CBackup::operator>(const CBackup& other) const {
    return !m_sName.isNull() && !other.m_sName.isNull() && m_sName.compare(other.m_sName, Qt::CaseInsensitive) > 0;
}

// A null name equals nothing, so such a backup is not even equal to itself and operator!= answers
// true for it.
bool CBackup::operator==(const CBackup& other) const {
    return !m_sName.isNull() && !other.m_sName.isNull() && m_sName.compare(other.m_sName, Qt::CaseInsensitive) == 0;
}

// Equal names answer false in both orders, as a sort's comparison must.
bool CBackup::lessFunc(const CObjPointer<CBackup>& a, const CObjPointer<CBackup>& b) {
    if (m_nSortOrder == 1)
        return *a < *b;
    if (m_nSortOrder == -1)
        return *a > *b;
    return false;
}

bool CBackup::isLocationVolumeMissing() const {
    if (m_sDestPath.isEmpty() || m_nDeviceType == devDiscWriter)
        return false;
    // Any answer other than presencePresent counts as missing, not just a clear "not mounted".
    if (m_nDeviceType == devLocalVolume)
        return IBackupHost::host().checkIfVolumeMounted(m_sDestPath, false) != IBackupHost::presencePresent;
    // Elsewhere only a location below a mount root names a volume.
    CVolumePath volume;
    // A path outside the mount roots, or one that gives no volume name, counts as present.
    return CMountPoints::volumeForPath(m_sDestPath, volume) && !volume.name.isEmpty() && !volume.mounted;
}

// Static, so there is no device type to go by: the form of the path chooses between the host's
// check and the mount table.
bool CBackup::isOnUnmountedVolume(const QString& path) {
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1String("/Volumes/")))
        return IBackupHost::host().checkIfVolumeMounted(path, false) != IBackupHost::presencePresent;
    CVolumePath volume;
    return CMountPoints::volumeForPath(path, volume) && !volume.name.isEmpty() && !volume.mounted;
}

// False while either folder is unknown. The paths are compared exactly, letter case included,
// unlike the texts in the setters.
bool CBackup::isArchivesFolderElsewhere() const {
    return !m_sArchivesFolder.isEmpty() && !m_sDestPath.isEmpty() &&
           m_sArchivesFolder != CPath::join(m_sDestPath, m_sName);
}

bool CBackup::isWaitingForArchiveFolder(QString* why) const {
    if (m_sDestPath.isEmpty() || m_nDeviceType == devDiscWriter)
        return false;
    QString reason;
    const QString folder = CPath::join(m_sDestPath, m_sName);
    // Asked first, because a missing volume holds up even a backup that has no archives yet.
    if (isLocationVolumeMissing()) {
        reason = CStrings::localizedFormat("Backup \"%@\" waits for its volume \"%@\" to be mounted.",
                                           {m_sName, IBackupHost::host().volumeName(m_sDestPath)});
    } else if (m_aArchiveNames.empty()) {
        // Without recorded archives a missing folder is simply one that has not been built yet.
        return false;
    } else if (isArchivesFolderElsewhere()) {
        // The location was changed: the recorded archives are in the old
        // folder. Only while that one's volume is away is nothing known.
        if (!isOnUnmountedVolume(m_sArchivesFolder))
            return false;
        reason = CStrings::localizedFormat("Backup \"%@\" waits for the volume \"%@\" of its archives to be mounted.",
                                           {m_sName, IBackupHost::host().volumeName(m_sArchivesFolder)});
    } else if (!QFileInfo(folder).isDir()) {
        reason = CStrings::localizedFormat(
            "Backup \"%@\" waits for its folder \"%@\": it is missing, and its archives may be on a disk that is "
            "not connected.",
            {m_sName, folder});
    } else {
        return false;
    }
    // why is written only when the answer is true; otherwise the caller's text stays as it was.
    if (why)
        *why = reason;
    return true;
}

// Every refusal comes before the disk is touched. Only the disk changes: m_sName,
// m_sArchivesFolder and the recorded names stay as they are and are the caller's to update after
// success. newName must already be valid by isValidName, since only the old name is tested here.
bool CBackup::moveFolderForName(const QString& newName, QStringList& movedInfoFiles, QString& reason) {
    movedInfoFiles.clear();
    // Tasks still queued block the move too, as they may hold paths in the old folder.
    if (m_pIBackup && (m_pIBackup->isRunning() || m_pIBackup->cmdVectorSize() != 0)) {
        reason = CStrings::localizedFormat("The backup \"%@\" cannot be renamed while it is being built or restored.",
                                           {m_sName});
        return false;
    }
    if (m_nDeviceType == devDiscWriter) {
        // Its archives are burned on discs, in a folder of the old name.
        if (m_pLastBuiltDate.isValid() || !m_aArchiveNames.empty()) {
            reason = CStrings::localizedFormat(
                "The backup \"%@\" cannot be renamed: its archives are on burned discs, in folders of its name.",
                {m_sName});
            return false;
        }
        return true;
    }
    if (m_sDestPath.isEmpty() || !m_sDestPath.startsWith(QLatin1Char('/')) || !isValidName(m_sName))
        return true;  // no location: no folder
    if (isLocationVolumeMissing()) {
        reason = CStrings::localizedFormat(
            "The backup \"%@\" cannot be renamed: the volume \"%@\" of its archives is not mounted.",
            {m_sName, IBackupHost::host().volumeName(m_sDestPath)});
        return false;
    }
    const QString oldFolder = CPath::join(m_sDestPath, m_sName);
    const QString newFolder = CPath::join(m_sDestPath, newName);
    const QFileInfo oldInfo(oldFolder);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // too: such a link is still an entry to move, and below it still occupies the new name.
    if (!oldInfo.exists() && !oldInfo.isSymLink())
        return true;  // never built here: nothing to move
    const QFileInfo newInfo(newFolder);
    if (newInfo.exists() || newInfo.isSymLink()) {
        reason = CStrings::localizedFormat(
            "The backup \"%@\" cannot be renamed: a folder \"%@\" is already where its archives are kept.",
            {m_sName, newFolder});
        return false;
    }
    // Never over a folder that appeared meanwhile (rename(2) would replace
    // an empty one); a file system without that guard gets a plain rename.
    const QByteArray from = QFile::encodeName(oldFolder), to = QFile::encodeName(newFolder);
    int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS))
        moved = ::rename(from.constData(), to.constData());
    if (moved != 0) {
        reason =
            CStrings::localizedFormat("The backup \"%@\" cannot be renamed: its folder \"%@\" cannot be moved (%@).",
                                      {m_sName, oldFolder, QString::fromLocal8Bit(std::strerror(errno))});
        return false;
    }
    // The folder has moved by now, so the old file is looked for under the new one: "/a/X/X.bif"
    // is at "/a/Y/X.bif" and becomes "/a/Y/Y.bif". A file that cannot be renamed, or whose new
    // name is taken, does not undo the move; it is just absent from movedInfoFiles.
    for (const char* extension : {".bif", ".bifx"}) {
        const QString from = CPath::join(newFolder, m_sName + QLatin1String(extension));
        const QString to = CPath::join(newFolder, newName + QLatin1String(extension));
        if (QFileInfo(from).isFile() && !QFileInfo::exists(to) && QFile::rename(from, to))
            movedInfoFiles.append(to);
    }
    return true;
}

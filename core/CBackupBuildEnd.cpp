// The end of a build, made safe against a kill at any moment: the new
// archive takes its name only once it is whole and on disk, both info files
// record it before retention deletes an older one, and what a killed build
// left is removed by the next one. Also the per-user folder of the lists
// tar reads, and the lists killed programs left there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "core/CBackup.h"
#include "core/IBackupHost.h"
#include "platform/CDurableFile.h"
#include "platform/CFileModes.h"
#include "platform/CPath.h"

namespace {

// The suffix of the note that an archive is being recorded.
const QLatin1String kRecordingSuffix(".recording");

// The archive's files in folder (first volume and the others), by name.
QStringList volumesOf(const QString& folder, const QString& base) {
    QStringList volumes;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.startsWith(base) && CArchiveCompression::isVolumeSuffix(QStringView(entry).mid(base.size())))
            volumes.append(entry);
    }
    return volumes;
}

// A temporary name of this system: the prefix, a process id, "-", the rest.
// Answers the rest (empty when name is not one), and the process id.
QString afterTemporaryPrefix(const QString& name, qint64* pid = nullptr) {
    static const QRegularExpression form(QStringLiteral("^\\.vk-build-(\\d+)-(.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(name);
    if (pid)
        *pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    return match.hasMatch() ? match.captured(2) : QString();
}

bool isRecorded(const std::vector<QString>& names, const QString& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& have) { return have.compare(name, Qt::CaseInsensitive) == 0; });
}

// Whether a process of that id runs (one of another user counts too).
bool processRuns(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

// --- Names ---------------------------------------------------------------------

QString CBackup::temporaryArchivePath(const QString& archive) {
    if (archive.isEmpty())
        return archive;
    return CPath::join(CPath::deletingLastComponent(archive), QLatin1String(kBuildTmpPrefix) +
                                                                  QString::number(::getpid()) + QLatin1Char('-') +
                                                                  CPath::lastComponent(archive));
}

QString CBackup::finalArchivePath(const QString& path) {
    const QString rest = afterTemporaryPrefix(CPath::lastComponent(path));
    if (rest.isEmpty())
        return path;
    return CPath::join(CPath::deletingLastComponent(path), rest);
}

// --- The new archive -----------------------------------------------------------

bool CBackup::commitNewArchive(const QString& temporary, const QString& archive) {
    const QString folder = CPath::deletingLastComponent(archive);
    if (temporary == archive) {
        // Written under its own name (not by a build of this program): it
        // is only made durable.
        for (const QString& volume : volumesOf(folder, CArchiveCompression::baseName(CPath::lastComponent(archive))))
            CDurableFile::syncFile(CPath::join(folder, volume));
        CDurableFile::syncFolder(folder);
        return QFileInfo::exists(archive);
    }
    const QString temporaryBase = CArchiveCompression::baseName(CPath::lastComponent(temporary));
    const QString base = CArchiveCompression::baseName(CPath::lastComponent(archive));
    const QStringList volumes = volumesOf(folder, temporaryBase);
    if (volumes.isEmpty())
        return QFileInfo::exists(archive);
    // Whole on disk before any name shows it.
    for (const QString& volume : volumes)
        CDurableFile::syncFile(CPath::join(folder, volume));
    // The note names the archive while no info file records it yet: a kill
    // from here on leaves a named archive that the next build recognises as
    // unrecorded. A disc backup is built into a fresh folder each time, all
    // of which is burned: it gets none.
    const QString note = temporary + kRecordingSuffix;
    const int fd = m_nDeviceType == devDiscWriter
                       ? -1
                       : ::open(QFile::encodeName(note).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
        m_aRecordingNotes.append(note);
    }
    CDurableFile::syncFolder(folder);
    for (const QString& volume : volumes) {
        const QString target = base + volume.mid(temporaryBase.size());
        QFile::remove(CPath::join(folder, target));
        if (!QFile::rename(CPath::join(folder, volume), CPath::join(folder, target)))
            return false;
    }
    CDurableFile::syncFolder(folder);
    return QFileInfo::exists(archive);
}

void CBackup::removeLeftoversOfKilledBuilds() {
    if (m_nDeviceType == devDiscWriter)
        return;  // built in a fresh folder every time
    const QString folder = getAbsolutePathName(false, false);
    if (!folder.startsWith(QLatin1Char('/')) || !QFileInfo(folder).isDir())
        return;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    bool removed = false;
    for (const QString& entry : entries) {
        const QString path = CPath::join(folder, entry);
        qint64 pid = 0;
        const QString rest = afterTemporaryPrefix(entry, &pid);
        // This process's own notes wait for its next save; another program
        // that still runs (a window that has not saved yet) keeps its own.
        if (rest.isEmpty() || m_aRecordingNotes.contains(path) || (pid != ::getpid() && processRuns(pid)))
            continue;
        if (rest.endsWith(kRecordingSuffix)) {
            // An archive that took its name but was never recorded: a
            // restore would never find it and nothing would ever delete it.
            const QString name = rest.chopped(kRecordingSuffix.size());
            if (isArchiveFileName(name) && !isRecorded(m_aArchiveNames, name)) {
                const QString base = CArchiveCompression::baseName(name);
                deleteFilesWithPrefix(folder, base);
                deleteFilesWithPrefix(folder, QStringLiteral("zf_") + base);
            }
        }
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        removed = true;
    }
    // The staging folder of a killed build's forks.
    const QString staging = CPath::join(folder, QLatin1String(kRsrcForkFolderName));
    const QFileInfo stagingInfo(staging);
    if (stagingInfo.isDir() && !stagingInfo.isSymLink())
        removed = QDir(staging).removeRecursively() || removed;
    if (removed)
        CDurableFile::syncFolder(folder);
}

// --- Info files and retention --------------------------------------------------

bool CBackup::saveInfoFileBesideArchives(const QString& infoFile) {
    if (infoFile.isEmpty() || !saveTo(infoFile))
        return false;
    // It lists every file of the backup: as private as the archives.
    if (IBackupHost::host().privateBackups())
        CFileModes::narrowToOwner(infoFile);
    return true;
}

bool CBackup::saveInfoFileInBackups(const QString& infoFile, bool besideSaved, bool* deferred) {
    *deferred = false;
    IBackupHost& host = IBackupHost::host();
    host.checkCreateAppSupportPath();
    const QString copy = CPath::join(host.backupsPath(), CPath::lastComponent(infoFile));
    if (!QFileInfo::exists(copy) && !QFileInfo(copy).isSymLink()) {
        // The first copy is the file beside the archives, byte for byte.
        const bool written = besideSaved ? CDurableFile::copyAtomically(infoFile, copy, 0600) : saveTo(copy);
        if (!written)
            return false;
        m_bModified = false;
        m_pInfoFileStamp = CInfoFileStamp::of(copy);
        m_pInfoFileStamp.m_aOwnDigest = ownStateDigest();
        m_aBuiltSinceSave.clear();
        afterInfoFilesSaved();
        return true;
    }
    // A copy is there. Changes of the user's that are not saved yet stay
    // unsaved (the user saves them, or not), and a copy another program
    // changed meanwhile is taken in by the next save: both wait for it.
    const bool unsavedEdits = !m_pInfoFileStamp.m_bKnown || ownStateDigest() != m_pInfoFileStamp.m_aOwnDigest;
    if (unsavedEdits || isInfoFileChangedOnDisk()) {
        *deferred = true;
        return true;
    }
    // The file just written beside the archives holds the same: it is
    // copied, not written a second time. Both run afterInfoFilesSaved.
    return besideSaved ? saveAsCopyOf(infoFile) : save();
}

void CBackup::afterInfoFilesSaved() {
    // The saved copy records every archive this process built: their notes go.
    for (const QString& note : std::as_const(m_aRecordingNotes))
        QFile::remove(note);
    m_aRecordingNotes.clear();
    if (!m_bRetentionPending || m_bBesideInfoStale || m_bHoldRetention || !m_aBuiltSinceSave.isEmpty())
        return;
    m_bRetentionPending = false;
    const std::vector<QString> before = m_aArchiveNames;
    deleteOldFullArchives();
    if (m_aArchiveNames == before)
        return;
    // The info files no longer name what retention deleted. A kill before
    // they are written again leaves them naming missing archives, which the
    // next load's retention forgets.
    const QString folder = getAbsolutePathName(false, false);
    if (folder.startsWith(QLatin1Char('/')) && QFileInfo(folder).isDir())
        saveInfoFileBesideArchives(makeBifFileName(folder));
    save();
}

void CBackup::retireOldFullArchives() {
    if (m_bHoldRetention || !m_aBuiltSinceSave.isEmpty()) {
        m_bRetentionPending = true;
        return;
    }
    deleteOldFullArchives();
}

// --- Lists ---------------------------------------------------------------------

QString CBackup::listFolderPath() {
    return CPath::join(IBackupHost::host().appSupportPath(), QStringLiteral("Temporary Items"));
}

void CBackup::removeListsOfEndedProcesses() {
    static const QRegularExpression form(QStringLiteral("^vk-[a-z]+-(\\d+)-"));
    const QString folder = listFolderPath();
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = form.match(entry);
        if (match.hasMatch() && !processRuns(match.captured(1).toLongLong()))
            QFile::remove(CPath::join(folder, entry));
    }
}

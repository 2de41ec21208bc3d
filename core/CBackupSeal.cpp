// Seals of a backup's archives: taken when a build has written its files,
// kept in the info files and in the checksum file beside the archives, and
// compared before a restore extracts anything.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CArchiveFollower.h"
#include "core/CBackup.h"
#include "core/CSalvageRestore.h"
#include "core/CWorkerRun.h"
#include "core/IBackupHost.h"
#include "platform/CAlerts.h"
#include "platform/CDurableFile.h"
#include "platform/CFileModes.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

namespace {

// The volume number of file as a volume of the archive base + extension:
// 1 for the archive itself, 0 when it is no volume of it.
int volumeNumber(const QString& file, const QString& base, const QString& extension) {
    if (!file.startsWith(base) || !file.endsWith(extension) || file.size() < base.size() + extension.size())
        return 0;
    const QStringView digits = QStringView(file).mid(base.size(), file.size() - base.size() - extension.size());
    if (digits.isEmpty())
        return 1;
    int number = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || number > 100000)
            return 0;
        number = number * 10 + (c.unicode() - '0');
    }
    return number >= 2 ? number : 0;
}

}  // namespace

QStringList CBackup::archiveVolumeFiles(const QString& folder, const QString& archiveName) {
    const QString base = CArchiveCompression::baseName(archiveName);
    const QString extension = archiveName.mid(base.size());
    std::vector<std::pair<int, QString>> found;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (const int number = volumeNumber(entry, base, extension))
            found.emplace_back(number, entry);
    }
    std::sort(found.begin(), found.end());
    QStringList files;
    for (const auto& entry : found)
        files.append(entry.second);
    return files;
}

void CBackup::sealNewArchive(const QString& archive) {
    const QString folder = CPath::deletingLastComponent(archive);
    const QString name = CPath::lastComponent(archive);
    CArchiveSeals seals;
    seals.m_nMembers = m_nBuildMembers;
    const std::unique_ptr<CArchiveFollower> follower = std::move(m_pArchiveFollower);
    for (const QString& file : archiveVolumeFiles(folder, name)) {
        const QString path = CPath::join(folder, file);
        // What the follower hashed while tar wrote, when it is this file
        // whole; otherwise the file is read now.
        CArchiveSeal seal = follower && file == name ? follower->finish(path) : CArchiveSeal();
        if (!seal.isValid())
            seal = CArchiveSeal::ofFile(path);
        // A file that cannot be read now leaves the archive unsealed:
        // a partial seal would call the unread volume damaged.
        if (!seal.isValid()) {
            m_aArchiveSeals.remove(name);
            return;
        }
        seals.m_aFiles.append(seal);
    }
    if (seals.isEmpty())
        m_aArchiveSeals.remove(name);
    else
        m_aArchiveSeals.insert(name, seals);
}

void CBackup::sealRsrcForkArchive(const QString& archive) {
    const QString companion = rsrcForkArchivePath(archive);
    const QString folder = CPath::deletingLastComponent(companion);
    // The companion's name is "zf_" and the archive's.
    const QString mainName = CPath::lastComponent(companion).mid(3);
    auto it = m_aArchiveSeals.find(mainName);
    if (it == m_aArchiveSeals.end())
        return;  // the archive itself is not sealed
    for (const QString& file : archiveVolumeFiles(folder, CPath::lastComponent(companion))) {
        const CArchiveSeal seal = CArchiveSeal::ofFile(CPath::join(folder, file));
        if (seal.isValid())
            it->put(seal);
    }
    m_bModified = true;
    const QString infoFile = makeBifFileName(getAbsolutePathName(false, false));
    if (!infoFile.isEmpty() && QFileInfo::exists(infoFile) && saveInfoFileBesideArchives(infoFile)) {
        // The copy in the backups folder takes the companion's seal too,
        // unless the user's unsaved edits hold it back.
        bool deferred = false;
        saveInfoFileInBackups(infoFile, true, &deferred);
    }
    writeChecksumFile();
}

const CArchiveSeals* CBackup::archiveSeals(const QString& archiveName) const {
    auto it = m_aArchiveSeals.constFind(archiveName);
    if (it == m_aArchiveSeals.constEnd() || it->isEmpty())
        return nullptr;
    return &*it;
}

bool CBackup::writeChecksumFile() {
    const QString folder = getAbsolutePathName(true, false);
    if (!folder.startsWith(QLatin1Char('/')) || !QFileInfo(folder).isDir())
        return false;
    QByteArray text;
    for (const QString& name : m_aArchiveNames) {
        const CArchiveSeals* seals = archiveSeals(name);
        if (!seals)
            continue;
        for (const CArchiveSeal& seal : seals->m_aFiles) {
            // The form "sha256sum -c" reads: digest, two blanks, file name.
            text += seal.m_aDigest.toHex() + "  " + QFile::encodeName(seal.m_sFile) + '\n';
        }
    }
    const QString path = CPath::join(folder, QLatin1String(kChecksumFileName));
    if (text.isEmpty()) {
        // No recorded archive is sealed (built before seals existed): a
        // checksum file left from before would name archives that are gone.
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        return true;
    }
    // Made exclusively under a fixed temporary name ("SHA256SUMS~") that
    // the next write removes first, so a killed build leaves nothing that
    // stays.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (!CDurableFile::writeAtomically(path, text, int(0666 & ~mask)))
        return false;
    if (IBackupHost::host().privateBackups())
        CFileModes::narrowToOwner(path);
    return true;
}

bool CBackup::archiveMatchesSeals(const QString& archive, QString* detail) const {
    const QString folder = CPath::deletingLastComponent(archive);
    const CArchiveSeals* found = archiveSeals(CPath::lastComponent(archive));
    if (!found)
        return true;
    // The files are hashed on a thread of their own: the event loop goes on
    // meanwhile (the window repaints), and the seals are a copy of their own.
    const CArchiveSeals seals = *found;
    qsizetype failed = -1;
    CArchiveSeal::Check failure = CArchiveSeal::matches;
    CWorkerRun::runAndWait([&] {
        for (qsizetype i = 0; i < seals.m_aFiles.size(); ++i) {
            const CArchiveSeal::Check result = seals.m_aFiles.at(i).check(folder);
            // Later volumes may lie on another disc, and a missing companion
            // is reported by its own restore: tar asks for them when it
            // needs them.
            const bool mayBeElsewhere = i > 0 && result == CArchiveSeal::missing;
            if (result == CArchiveSeal::matches || mayBeElsewhere)
                continue;
            failed = i;
            failure = result;
            return;
        }
    });
    if (failed < 0)
        return true;
    if (detail)
        *detail = seals.m_aFiles.at(failed).describe(failure, folder);
    return false;
}

QString CBackup::damagedArchiveText(const QString& archiveName, const QString& detail) {
    const QString text = CStrings::localizedFormat(
        "The archive \"%@\" is damaged: it is not the file that was written at the build.", {archiveName});
    return detail.isEmpty() ? text : text + QLatin1String(" (") + detail + QLatin1Char(')');
}

bool CBackup::checkArchiveBeforeRestore(const QString& archive) {
    QString detail;
    if (archiveMatchesSeals(archive, &detail))
        return true;
    const QString name = CPath::lastComponent(archive);
    const QString text = damagedArchiveText(name);
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    if (CSalvageRestore::isActive()) {
        // A salvage restore takes what can still be read, into an empty folder.
        CSalvageRestore::noteDamage();
        if (window)
            window->showInfoStatus(damagedArchiveText(name, detail), true);
        return true;
    }
    if (window) {
        window->appendLog(damagedArchiveText(name, detail) + QLatin1Char('\n'), true);
        window->showOutcome(text, {CTaskOutcome::opRestore, CTaskOutcome::failed});
    }
    CAlerts::critical(CStrings::localized("The archive is damaged"), text);
    return false;
}

QStringList CBackup::withoutMembersBehindLinks(const QStringList& files, const QString& folder, QStringList& refused) {
    QStringList kept;
    QString base = folder;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& entry = files.at(i);
        if (entry == QLatin1String("-C") && i + 1 < files.size()) {
            base = files.at(i + 1);
            kept << entry << files.at(++i);
            continue;
        }
        // Each folder above the member, from the target down: tar follows a
        // link there when it does not extract the folder itself.
        const QStringList parts = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString path = base;
        QString blocked;
        bool isLink = false;
        for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
            path = path.isEmpty() ? parts.at(p) : CPath::join(path, parts.at(p));
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                break;  // nothing there: tar makes the folders
            if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
                blocked = path;
                isLink = S_ISLNK(info.st_mode);
                break;
            }
        }
        if (blocked.isEmpty()) {
            kept << entry;
            continue;
        }
        refused << (isLink
                        ? CStrings::localizedFormat(
                              "\"%@\" is a link where the backup has a folder; nothing was restored there.", {blocked})
                        : CStrings::localizedFormat(
                              "\"%@\" is not a folder where the backup has one; nothing was restored there.",
                              {blocked}));
    }
    return kept;
}

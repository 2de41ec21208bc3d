/*
 * Turns one found version of a file into either a restore through the registry or a read-only copy
 * opened on the desktop. For a restore, restoreList builds the tar arguments and restore passes
 * them on while the backup's selected archive is swapped for the hit's. For opening, openReadOnly
 * calls extractReadOnly, which gets its folder from openedVersionsFolder and runs tar itself,
 * blocking until it ends. The class keeps no state of its own, but a restore changes the
 * registry's selection. On the opening path, failure is an empty path or false, with the text in
 * error.
 */
#include "ui/CArchiveHitActions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CBackup.h"
#include "engine/CTarCommand.h"
#include "platform/CAlerts.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"

QStringList CArchiveHitActions::restoreList(const CArchiveHit& hit, bool toPlace) {
    if (hit.m_sMember.isEmpty())
        return {};
    // An absolute member name (a top-level "/") names its own place.
    if (!toPlace || hit.m_sMember.startsWith(QLatin1Char('/')))
        return {hit.m_sMember};
    // The member name must be the tail of the full path, or no base folder can be worked out and
    // nothing is restored.
    if (!hit.m_sPath.endsWith(hit.m_sMember))
        return {};
    // Path /data/work/Docs/a.txt with member Docs/a.txt leaves /data/work/, which the loop trims
    // to /data/work. A path of /Docs/a.txt leaves "/", which the size test keeps whole.
    QString base = hit.m_sPath.left(hit.m_sPath.size() - hit.m_sMember.size());
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return {QStringLiteral("-C"), base.isEmpty() ? QStringLiteral("/") : base, hit.m_sMember};
}

bool CArchiveHitActions::restore(CBackup& backup, const CArchiveHit& hit, const QString& folder,
                                 IMainWndStatus* window) {
    const QStringList list = restoreList(hit, folder.isEmpty());
    if (list.isEmpty())
        return false;
    CBackupContainer& reg = CBackupContainer::m_globalBackupContainer;
    // The registry restores what is selected, so the user's selection is replaced by this one
    // backup and is not put back.
    reg.makeSingleSelection(CObjPointer<CBackup>(&backup));
    const QString previous = backup.m_sSelectedArchive;
    const bool wasModified = backup.m_bModified;
    backup.setSelectedArchive(hit.m_sArchive);
    reg.restoreSelectedBackups(window ? window : reg.m_pMainWnd, folder, list);
    // The restore has taken its archive: the browser's choice comes back.
    backup.setSelectedArchive(previous);
    // A modified flag that was set before the swap stays set, whatever the calls above did to it.
    backup.m_bModified = wasModified || backup.m_bModified;
    // True means the request was handed over; it says nothing of how the restore ended.
    return true;
}

QString CArchiveHitActions::chooseFolder() {
    COpenPanelRequest request;
    request.title = CStrings::localized("Choose folder where backup should be restored");
    request.prompt = CStrings::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    const QStringList chosen = CAlerts::instance().runOpenPanel(request);
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString CArchiveHitActions::openedVersionsFolder() {
    // In the temporary folder, named after the user and private to them: a
    // folder of that name that is not the user's own (or a link) is refused.
    const QString folder =
        CPath::join(QDir::tempPath(), QStringLiteral("velmora-kastell-versions-%1").arg(uint(::getuid())));
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat own {};
    // lstat does not follow a link, so a link fails the directory test. The mask 077 covers group
    // and others: mode 0700 gives 0 and passes, 0755 gives 055 and is refused.
    if (::lstat(native.constData(), &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != ::getuid() ||
        (own.st_mode & 077) != 0)
        return {};
    return folder;
}

QString CArchiveHitActions::extractReadOnly(CBackup& backup, const CArchiveHit& hit, QString& error) {
    const QString folder = openedVersionsFolder();
    if (folder.isEmpty()) {
        error = CStrings::localized("The temporary folder for opened versions could not be made.");
        return {};
    }
    const QString archiveFolder = backup.getAbsolutePathName(true, false);
    QStringList volumes =
        archiveFolder.isEmpty() ? QStringList() : CBackup::archiveVolumeFiles(archiveFolder, hit.m_sArchive);
    for (QString& volume : volumes)
        volume = CPath::join(archiveFolder, volume);
    if (volumes.isEmpty() || hit.m_sMember.isEmpty() || hit.m_bDirectory) {
        error = CStrings::localizedFormat("The archive \"%@\" was not found.", {hit.m_sArchive});
        return {};
    }
    // As before a restore: what an archive that changed since its build
    // holds is not shown as the version of the file.
    QString damage;
    if (!backup.archiveMatchesSeals(volumes.first(), &damage)) {
        error = CBackup::damagedArchiveText(hit.m_sArchive, damage);
        return {};
    }
    // One folder per archive, made afresh: an earlier copy is replaced.
    const QString target = CPath::join(folder, CPath::deletingExtension(hit.m_sArchive));
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target)) {
        error = CStrings::localizedFormat("The folder \"%@\" could not be made.", {target});
        return {};
    }
    // tar recognises the compression of an archive it reads by itself.
    QStringList args{QStringLiteral("-xf"), volumes.first()};
    if (volumes.size() > 1) {
        args << QStringLiteral("--multi-volume");
        // Three volumes give -xf first --multi-volume -f second -f third, so tar finds the next
        // volume without asking for it.
        for (qsizetype i = 1; i < volumes.size(); ++i)
            args << QStringLiteral("-f") << volumes.at(i);
    }
    QString member = hit.m_sMember;
    if (member.startsWith(QLatin1Char('/')))
        member.remove(0, 1);  // tar stores absolute names without their "/"
    // The "--" ends the options, so a member whose name begins with a dash is still taken as a
    // name.
    args << QStringLiteral("-C") << target << QStringLiteral("--") << member;
    QProcess tar;
    tar.setProcessEnvironment(CTarCommand::environment());
    tar.start(CTarCommand::toolPath(), args);
    // With its input closed, tar reads end of file instead of waiting for an answer nobody can
    // give.
    tar.closeWriteChannel();
    // There is no time limit, so a large archive holds the caller here. A tar that could not be
    // started also ends in this branch.
    if (!tar.waitForFinished(-1) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        const QString reason =
            QString::fromLocal8Bit(tar.readAllStandardError()).trimmed().section(QLatin1Char('\n'), 0, 0);
        error = CStrings::localizedFormat("\"%@\" could not be extracted from archive \"%@\"",
                                          {hit.m_sMember, hit.m_sArchive}) +
                (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return {};
    }
    const QString path = CPath::join(target, member);
    // A clean exit alone is not enough: the path handed to the caller must exist.
    if (!QFileInfo::exists(path)) {
        error = CStrings::localizedFormat("\"%@\" could not be extracted from archive \"%@\"",
                                          {hit.m_sMember, hit.m_sArchive});
        return {};
    }
    // Done last, since it takes away the write permission and any execute permission that came
    // from the archive.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    return path;
}

bool CArchiveHitActions::openReadOnly(CBackup& backup, const CArchiveHit& hit, QString& error) {
    const QString path = extractReadOnly(backup, hit, error);
    if (path.isEmpty())
        return false;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        error = CStrings::localizedFormat("No application opens \"%@\".", {path});
        return false;
    }
    return true;
}

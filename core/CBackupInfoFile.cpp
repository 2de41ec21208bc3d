// Saving, loading, reverting and deleting a backup's info file.
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "core/CBackup.h"
#include "core/CBackupLock.h"
#include "core/CDictKeys.h"
#include "core/CInfoFileRead.h"
#include "core/CPropertyList.h"
#include "core/IBackupHost.h"
#include "engine/IBackup.h"
#include "platform/CDurableFile.h"
#include "platform/CFileModes.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include <algorithm>

namespace {

void reportInfoFileError(const char* text, const QString& path) {
    IMainWndStatus* wnd = IBackupHost::host().statusReceiver();
    if (wnd)
        wnd->showInfoStatus(CStrings::localizedFormat(text, {CPath::lastComponent(path)}), true);
}

}  // namespace

bool CBackup::isBinaryInfoPath(const QString& path) {
    return path.endsWith(QLatin1Char('f'), Qt::CaseInsensitive);
}

QString CBackup::makeBifFileName(const QString& folder) const {
    if (!isValidName(m_sName))
        return QString();
    const char* form = IBackupHost::host().backupInfoFormat() != 0 ? "%1/%2.bif" : "%1/%2.bifx";
    return QString::fromLatin1(form).arg(folder, m_sName);
}

CBackup::SaveConflictHandler CBackup::m_pSaveConflictHandler = nullptr;

bool CBackup::save() {
    if (m_sName.isNull())
        return false;
    IBackupHost::host().checkCreateAppSupportPath();
    const QString path = makeBifFileName(IBackupHost::host().backupsPath());
    if (isInfoFileChangedOnDisk())
        resolveSaveConflict();
    const bool saved = saveTo(path);
    // A save that failed (a full disk, a read-only folder) left the old file
    // as it was: the change is still to be saved, and stays marked.
    if (saved)
        noteSavedInBackups(path);
    return saved;
}

bool CBackup::saveAsCopyOf(const QString& written) {
    if (m_sName.isNull())
        return false;
    IBackupHost::host().checkCreateAppSupportPath();
    const QString path = makeBifFileName(IBackupHost::host().backupsPath());
    if (isInfoFileChangedOnDisk())
        return save();  // the conflict is resolved by a save of its own
    if (path.isEmpty() || !CDurableFile::copyAtomically(written, path, 0600))
        return false;
    noteSavedInBackups(path);
    return true;
}

void CBackup::noteSavedInBackups(const QString& path) {
    // Inside the private backups folder, and private itself.
    if (IBackupHost::host().privateBackups())
        CFileModes::narrowToOwner(path);
    delSameAltFormatBif();
    m_bModified = false;
    m_pInfoFileStamp = CInfoFileStamp::of(path);
    m_pInfoFileStamp.m_aOwnDigest = ownStateDigest();
    m_aBuiltSinceSave.clear();
    CBackupLock::noteSaved(m_sName);
    afterInfoFilesSaved();
}

namespace {

// The file of the backup's name in the backups folder, in either form.
QString existingInfoFile(const CBackup& backup) {
    const QString path = backup.makeBifFileName(IBackupHost::host().backupsPath());
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString other =
        CPath::withExtension(path, CBackup::isBinaryInfoPath(path) ? QStringLiteral("bifx") : QStringLiteral("bif"));
    return QFileInfo::exists(other) ? other : path;
}

}  // namespace

bool CBackup::isInfoFileChangedOnDisk() const {
    if (!isValidName(m_sName))
        return false;
    const QString path = existingInfoFile(*this);
    // Never read nor written here (a new backup, a renamed one): changed
    // when another program put a file of that name there.
    if (!m_pInfoFileStamp.m_bKnown || m_pInfoFileStamp.m_sPath != path)
        return m_pInfoFileStamp.m_bKnown
                   ? !m_pInfoFileStamp.matches(m_pInfoFileStamp.m_sPath) || QFileInfo::exists(path)
                   : QFileInfo::exists(path);
    return !m_pInfoFileStamp.matches(path);
}

QByteArray CBackup::ownStateDigest() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << m_sName << qint32(m_nDeviceType) << m_sDeviceName << m_sDestPath << qint32(m_nMethod) << m_bCompression
        << m_nSizeLimit << m_nFilters << m_sExcludePattern << m_bScheduled << qint32(m_nIntervalType) << m_nTimeHH
        << m_nTimeMM << m_nWeekDay << m_nMonthDay;
    out << qint32(compressionType());
    out << m_bBuildWhenConnected << m_nConnectedBuildAge;
    constexpr quint32 byUser = CBackupItem::attrIncludedByUser | CBackupItem::attrExcludedByUser;
    std::vector<const CBackupItem*> stack;
    for (const auto& item : m_aItems)
        stack.push_back(item.get());
    while (!stack.empty()) {
        const CBackupItem* item = stack.back();
        stack.pop_back();
        if (!item->getParent() || item->hasAttr(byUser))
            out << item->m_sPath << (item->m_nAttributes & byUser);
        for (const auto& child : item->m_aItems)
            stack.push_back(child.get());
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool CBackup::hasOwnChanges() const {
    return m_bModified && (!m_pInfoFileStamp.m_bKnown || ownStateDigest() != m_pInfoFileStamp.m_aOwnDigest);
}

bool CBackup::reloadIfChangedOnDisk() {
    if (hasOwnChanges() || !m_pInfoFileStamp.m_bKnown || (m_pIBackup && m_pIBackup->cmdVectorSize() > 0) ||
        !isInfoFileChangedOnDisk())
        return false;
    const QString path = existingInfoFile(*this);
    if (!QFileInfo::exists(path))
        return false;  // closed elsewhere: this process keeps what it has
    return loadInPlace(path);
}

bool CBackup::loadInPlace(const QString& path) {
    const QString selected = m_sSelectedArchive;
    // The window lets go of the tree it shows before the tree is replaced.
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    IBackup* shown = window ? window->getViewIBackup() : nullptr;
    const bool isShown = shown && shown->getBackup() == this;
    if (isShown)
        window->reloadContentViewData(nullptr);
    const bool loaded = load(path, false);
    if (loaded && !selected.isEmpty() && m_sSelectedArchive.isEmpty() &&
        std::any_of(m_aArchiveNames.begin(), m_aArchiveNames.end(),
                    [&](const QString& name) { return name.compare(selected, Qt::CaseInsensitive) == 0; }))
        setSelectedArchive(selected);
    if (loaded)
        m_bModified = false;
    if (isShown) {
        window->reloadContentViewData(m_pIBackup);
        window->updateSettingsControls();
    }
    return loaded;
}

void CBackup::resolveSaveConflict() {
    const QString path = existingInfoFile(*this);
    if (!QFileInfo::exists(path))
        return;  // closed elsewhere: saving puts it back
    // Nothing of its own changed here (only what listings and scans
    // derive): the saved backup is taken without asking.
    const SaveConflictAnswer answer = !hasOwnChanges() ? takeSaved
                                      : m_pSaveConflictHandler
                                          ? m_pSaveConflictHandler(*this, CBackupLock::lastSaver(m_sName))
                                          : keepMine;
    if (answer == takeSaved) {
        const QStringList built = m_aBuiltSinceSave;
        const QDateTime lastBuilt = m_pLastBuiltDate;
        if (!loadInPlace(path))
            return;  // unreadable: this process's backup replaces it
        // Known before they are recorded again: no older archive goes
        // before the save has recorded them.
        m_aBuiltSinceSave = built;
        for (const QString& name : built) {
            if (std::none_of(m_aArchiveNames.begin(), m_aArchiveNames.end(),
                             [&](const QString& have) { return have.compare(name, Qt::CaseInsensitive) == 0; }))
                addArchNameWithPattern(name);
        }
        if (lastBuilt.isValid() && (!m_pLastBuiltDate.isValid() || lastBuilt > m_pLastBuiltDate))
            setLastBuiltDate(lastBuilt);
        m_aBuiltSinceSave = built;
        return;
    }
    // Keep mine, with the archives the other program recorded: an archive
    // is never left unrecorded in the backup's folder.
    CObjPointer<CBackup> saved(new CBackup(m_sName));
    if (!readWholeInfoFile(*saved, path))
        return;
    const QString folder = getAbsolutePathName(false, false);
    for (const QString& name : saved->m_aArchiveNames) {
        if (folder.startsWith(QLatin1Char('/')) && QFileInfo::exists(CPath::join(folder, name))) {
            addArchName(name);
            // With the seals the other program took of it.
            const CArchiveSeals* seals = saved->archiveSeals(name);
            if (seals && !archiveSeals(name))
                m_aArchiveSeals.insert(name, *seals);
        }
    }
    if (saved->m_pLastBuiltDate.isValid() &&
        (!m_pLastBuiltDate.isValid() || saved->m_pLastBuiltDate > m_pLastBuiltDate))
        setLastBuiltDate(saved->m_pLastBuiltDate);
}

bool CBackup::saveTo(const QString& path) {
    if (path.isEmpty())
        return false;
    const bool saved = isBinaryInfoPath(path) ? saveToBinaryFile(path) : saveToXMLFile(path);
    if (!saved)
        reportInfoFileError("Can't write backup info file \"%@\" properly", path);
    return saved;
}

bool CBackup::saveToXMLFile(const QString& path) {
    QVariantMap dict;
    saveToDict(dict);
    if (CPropertyList::writeFile(path, dict))
        return true;
    std::fprintf(stderr, "Error during writing to: \"%s\"\n", QFile::encodeName(path).constData());
    return false;
}

namespace {

// skippedKey: a key of the root dict whose value is not read (only checked).
bool readDictFile(const QString& path, QVariantMap& dict, QStringView skippedKey = {}) {
    QVariant root;
    if (!CPropertyList::readFile(path, root, nullptr, skippedKey) || root.typeId() != QMetaType::QVariantMap) {
        std::fprintf(stderr, "Can't open/read: \"%s\"\n", QFile::encodeName(path).constData());
        return false;
    }
    dict = root.toMap();
    return true;
}

}  // namespace

bool CBackup::load(const QString& path, bool importing) {
    if (path.isEmpty())
        return false;
    // Taken before reading: a save by another program while this reads
    // then shows as a change.
    const CInfoFileStamp stamp = CInfoFileStamp::of(path);
    // Archives built here that the file may not record: retention waits
    // for the save that records them.
    struct RetentionHold {
        bool& held;
        const bool was;
        RetentionHold(bool& flag, bool hold) : held(flag), was(flag) { held = held || hold; }
        ~RetentionHold() { held = was; }
    } hold(m_bHoldRetention, !m_aBuiltSinceSave.isEmpty());
    bool loaded = false;
    if (isBinaryInfoPath(path)) {
        loaded = loadFromBinaryFile(path, false);
    } else {
        QVariantMap dict;
        if (readDictFile(path, dict)) {
            loadFromDict(dict);
            loaded = true;
        }
    }
    if (!loaded) {
        reportInfoFileError("Can't read backup info file \"%@\" properly", path);
        return false;
    }
    // A build that ended before both copies were saved left the later one
    // beside the archives.
    const bool tookCopyBesideArchives = !importing &&
                                        CPath::deletingLastComponent(path) == IBackupHost::host().backupsPath() &&
                                        takeNewerCopyBesideArchives(path, stamp);

    if (importing) {
        // An info file lying in the backup's own folder (next to its
        // archives) means the location is that folder's parent.
        QString folder = CPath::deletingLastComponent(path);
        if (CPath::lastComponent(folder) == m_sName)
            folder = CPath::deletingLastComponent(folder);
        if (!folder.isEmpty())
            setDestPath(folder);
        m_bModified = true;
    } else {
        m_bModified = false;
        m_pInfoFileStamp = stamp;
        m_aBuiltSinceSave.clear();
    }
    refreshTopLevelItemsFromDisk();
    if (!importing)
        m_pInfoFileStamp.m_aOwnDigest = ownStateDigest();
    if (m_pLastBuiltDate.isValid()) {
        retireOldFullArchives();
        if (importing)
            refreshFromSelectedArchive();
    }
    if (tookCopyBesideArchives) {
        // The backups folder's copy says the same again.
        m_bModified = true;
        save();
    }
    return true;
}

bool CBackup::loadDefinition(const QString& path) {
    if (path.isEmpty())
        return false;
    if (isBinaryInfoPath(path))
        return loadFromBinaryFile(path, true);
    // The item tree is most of the file; the definition does without it.
    QVariantMap dict;
    if (!readDictFile(path, dict, cnsSubItems))
        return false;
    loadDefinitionFromDict(dict);
    return true;
}

void CBackup::reload() {
    if (m_sName.isNull())
        return;
    load(makeBifFileName(IBackupHost::host().backupsPath()), false);
}

void CBackup::close() {
    const QString path = makeBifFileName(IBackupHost::host().backupsPath());
    if (!path.isEmpty())
        QFile::remove(path);
}

void CBackup::delSameAltFormatBif() {
    const QString path = makeBifFileName(IBackupHost::host().backupsPath());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const QString ext = CPath::extension(path);
    if (ext.compare(QLatin1String("bif"), Qt::CaseInsensitive) == 0)
        QFile::remove(CPath::withExtension(path, QStringLiteral("bifx")));
    else if (ext.compare(QLatin1String("bifx"), Qt::CaseInsensitive) == 0)
        QFile::remove(CPath::withExtension(path, QStringLiteral("bif")));
}

bool readWholeInfoFile(CBackup& backup, const QString& path) {
    if (CBackup::isBinaryInfoPath(path))
        return backup.loadFromBinaryFile(path, false);
    QVariant root;
    if (!CPropertyList::readFile(path, root) || root.typeId() != QMetaType::QVariantMap)
        return false;
    backup.loadFromDict(root.toMap());
    return true;
}

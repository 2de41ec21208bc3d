// Saving, loading, reverting and deleting a backup's info file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "core/CBackup.h"
#include "core/CPath.h"
#include "core/CPropertyList.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

namespace {

void reportInfoFileError(const char* text, const QString& path) {
    IMainWndStatus* wnd = CBackupContainer::m_globalBackupContainer.m_pMainWnd;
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
    const char* form = CBackupContainer::m_globalBackupContainer.m_nBackupInfoFormat != 0 ? "%1/%2.bif" : "%1/%2.bifx";
    return QString::fromLatin1(form).arg(folder, m_sName);
}

bool CBackup::save() {
    if (m_sName.isNull())
        return false;
    CBackupContainer::checkCreateAppSupportPath();
    const bool saved = saveTo(makeBifFileName(CBackupContainer::getBackupsPath()));
    // A save that failed (a full disk, a read-only folder) left the old file
    // as it was: the change is still to be saved, and stays marked.
    if (saved) {
        delSameAltFormatBif();
        m_bModified = false;
    }
    return saved;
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

bool readDictFile(const QString& path, QVariantMap& dict) {
    QVariant root;
    if (!CPropertyList::readFile(path, root) || root.typeId() != QMetaType::QVariantMap) {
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
    }
    refreshTopLevelItemsFromDisk();
    if (m_pLastBuiltDate.isValid()) {
        deleteOldFullArchives();
        if (importing)
            refreshFromSelectedArchive();
    }
    return true;
}

bool CBackup::loadDefinition(const QString& path) {
    if (path.isEmpty())
        return false;
    if (isBinaryInfoPath(path))
        return loadFromBinaryFile(path, true);
    QVariantMap dict;
    if (!readDictFile(path, dict))
        return false;
    loadDefinitionFromDict(dict);
    return true;
}

void CBackup::reload() {
    if (m_sName.isNull())
        return;
    load(makeBifFileName(CBackupContainer::getBackupsPath()), false);
}

void CBackup::close() {
    const QString path = makeBifFileName(CBackupContainer::getBackupsPath());
    if (!path.isEmpty())
        QFile::remove(path);
}

void CBackup::delSameAltFormatBif() {
    const QString path = makeBifFileName(CBackupContainer::getBackupsPath());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const QString ext = CPath::extension(path);
    if (ext.compare(QLatin1String("bif"), Qt::CaseInsensitive) == 0)
        QFile::remove(CPath::withExtension(path, QStringLiteral("bifx")));
    else if (ext.compare(QLatin1String("bifx"), Qt::CaseInsensitive) == 0)
        QFile::remove(CPath::withExtension(path, QStringLiteral("bif")));
}

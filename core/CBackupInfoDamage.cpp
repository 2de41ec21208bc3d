// Info files that cannot be loaded, and the two copies of a backup's info
// file: the one in the backups folder and the one beside the archives.
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/CBackup.h"
#include "core/CInfoFileRead.h"
#include "core/CPropertyList.h"
#include "core/IBackupHost.h"
#include "core/serialize.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

QString CBackup::infoFileDamage(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return CStrings::localized("it is missing");
    if (!info.isFile())
        return CStrings::localized("it is not a file");
    const QString name = CPath::lastComponent(CPath::deletingExtension(path));
    if (!isValidName(name))
        return CStrings::localized("its name holds a control character");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
    }
    if (file.size() == 0)
        return CStrings::localized("it is empty");
    file.close();
    if (isBinaryInfoPath(path)) {
        if (!CBackupFileHeader::checkFileFormat(QFile::encodeName(path).constData()))
            return CStrings::localized("it is not a backup info file");
        CObjPointer<CBackup> probe(new CBackup(name));
        if (!probe->loadFromBinaryFile(path, false))
            return CStrings::localized("it is cut off or damaged");
        return QString();
    }
    QVariant root;
    QString error;
    if (!CPropertyList::readFile(path, root, &error))
        return CStrings::localizedFormat("it is not a readable property list (%@)", {error});
    if (root.typeId() != QMetaType::QVariantMap)
        return CStrings::localized("it holds no backup");
    return QString();
}

QString CBackup::infoFileBesideArchives() const {
    if (!isValidName(m_sName) || !m_sDestPath.startsWith(QLatin1Char('/')))
        return QString();
    const QString folder = CPath::join(m_sDestPath, m_sName);
    const QString path = makeBifFileName(folder);
    if (path.isEmpty())
        return QString();
    if (QFileInfo(path).isFile())
        return path;
    const QString other =
        CPath::withExtension(path, isBinaryInfoPath(path) ? QStringLiteral("bifx") : QStringLiteral("bif"));
    return QFileInfo(other).isFile() ? other : QString();
}

bool CBackup::takeNewerCopyBesideArchives(const QString& loadedPath, const CInfoFileStamp& loaded) {
    // A burned disc's copy is the disc's; the backups folder's copy knows
    // where the disc is.
    if (m_nDeviceType == devDiscWriter)
        return false;
    const QString beside = infoFileBesideArchives();
    if (beside.isEmpty() || QFileInfo(beside).canonicalFilePath() == QFileInfo(loadedPath).canonicalFilePath())
        return false;
    // The copy in the backups folder is made from the one beside the
    // archives: the same bytes record nothing newer. Compared first (by
    // the stamp the load took: size and hash) for the XML form, whose
    // definition is read only by reading it whole.
    if (!isBinaryInfoPath(beside) && CInfoFileStamp::of(beside) == loaded)
        return false;
    CObjPointer<CBackup> copy(new CBackup(m_sName));
    if (!copy->loadDefinition(beside) || !copy->m_pLastBuiltDate.isValid())
        return false;
    if (m_pLastBuiltDate.isValid() && copy->m_pLastBuiltDate <= m_pLastBuiltDate)
        return false;
    CObjPointer<CBackup> whole(new CBackup(m_sName));
    if (!readWholeInfoFile(*whole, beside))
        return false;

    // The copy replaces what was read, but the backup stays where it was
    // found and keeps its name.
    const QString name = m_sName;
    const CBDeviceType deviceType = m_nDeviceType;
    const QString deviceName = m_sDeviceName;
    const QString destPath = m_sDestPath;
    QVariantMap dict;
    whole->saveToDict(dict);
    removeAllItems();
    removeAllArchNames();
    m_sSelectedArchive.clear();
    m_sExcludePattern.clear();
    loadFromDict(dict);
    m_sName = name;
    m_nDeviceType = deviceType;
    m_sDeviceName = deviceName;
    m_sDestPath = destPath;
    logText(
        CStrings::localizedFormat("The info file of backup \"%@\" beside its archives records a later build "
                                  "than the one in the backups folder: the one beside the archives is used "
                                  "(\"%@\").",
                                  {name, beside}));
    return true;
}

// The archive set of a backup: how archive files are named, the sorted list
// of a backup's archives, the list rebuilt from the backup's folder, and the
// retention that keeps only the newest full archive (and the complete one
// before it while the newest ended with warnings).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "core/CBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

namespace {

const char* const kMethodWords[] = {"full", "incr", "vers"};
constexpr int kStampDigits = 14;

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isFullArchiveName(const QString& name) {
    return CBackup::isArchiveFileName(name) && name.startsWith(QLatin1String("full"));
}

}  // namespace

QString CBackup::makeArchiveName(CBMethodType method, CBCompressionType compression, const QDateTime& when) {
    if (method < methodFull || method > methodVersions || !when.isValid())
        return {};
    const QString stamp = when.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (stamp.size() != kStampDigits)
        return {};
    return QLatin1String(kMethodWords[method]) + stamp + QLatin1Char('n') + CArchiveCompression::extension(compression);
}

bool CBackup::isArchiveFileName(const QString& name) {
    // method word, time stamp, "n", extension: compared exactly, so that
    // neither a user's own file in the folder (fun.tar) nor a volume
    // (...n2.tgz) nor a resource-fork companion (zf_...) is taken for one.
    if (name.size() < 4 + kStampDigits + 5)
        return false;
    const QStringView view(name);
    const QStringView word = view.left(4);
    if (word != QLatin1String("full") && word != QLatin1String("incr") && word != QLatin1String("vers"))
        return false;
    for (qsizetype i = 4; i < 4 + kStampDigits; ++i) {
        if (!isAsciiDigit(view.at(i)))
            return false;
    }
    const QStringView tail = view.mid(4 + kStampDigits);
    for (CBCompressionType compression : {compressionNone, compressionGzip, compressionZstd}) {
        if (tail.size() == 1 + CArchiveCompression::extension(compression).size() &&
            tail.startsWith(QLatin1Char('n')) && tail.endsWith(CArchiveCompression::extension(compression)))
            return true;
    }
    return false;
}

QString CBackup::getNewArchiveName() const {
    return makeArchiveName(m_nMethod, compressionType(), QDateTime::currentDateTime());
}

QString CBackup::getAbsoluteNewArchiveName(bool createFolders) {
    const QString folder = getAbsolutePathName(m_sDestPath.isNull(), createFolders);
    if (folder.isEmpty())
        return {};
    const QString name = getNewArchiveName();
    if (name.isNull())
        return {};
    return CPath::join(folder, name);
}

bool CBackup::strLessFunc(const QString& a, const QString& b) {
    return !a.isNull() && !b.isNull() && a.compare(b, Qt::CaseInsensitive) < 0;
}

void CBackup::addArchName(const QString& name) {
    // Names are file names in the backup's folder; anything that could
    // reach another folder is not an archive of this backup.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return;
    auto pos = std::lower_bound(m_aArchiveNames.begin(), m_aArchiveNames.end(), name, &CBackup::strLessFunc);
    if (pos != m_aArchiveNames.end() && pos->compare(name, Qt::CaseInsensitive) == 0)
        return;
    m_aArchiveNames.insert(pos, name);
}

void CBackup::removeArchName(const QString& name) {
    if (name.isEmpty())
        return;
    auto pos = std::lower_bound(m_aArchiveNames.begin(), m_aArchiveNames.end(), name, &CBackup::strLessFunc);
    if (pos != m_aArchiveNames.end() && pos->compare(name, Qt::CaseInsensitive) == 0)
        m_aArchiveNames.erase(pos);
    // No longer covered by the marks: recorded again (imported), it is read
    // afresh before its marks answer.
    m_aMarkedArchives.removeIf([&](const QString& marked) { return marked.compare(name, Qt::CaseInsensitive) == 0; });
}

void CBackup::removeAllArchNames() {
    m_aArchiveNames.clear();
    m_aMarkedArchives.clear();
}

void CBackup::addArchNameWithPattern(const QString& name) {
    if (!isArchiveFileName(name))
        return;
    addArchName(name);
    if (name.startsWith(QLatin1Char('f')))
        retireOldFullArchives();
}

void CBackup::fillArchivesArray() {
    const QString folder = getAbsolutePathName(true, false);
    if (!folder.startsWith(QLatin1Char('/')))
        return;  // no location: the backup has no folder of its own
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries)
        addArchNameWithPattern(entry);
}

void CBackup::deleteOldFullArchives() {
    if (m_nDeviceType == devDiscWriter)
        return;  // its archives live on discs
    const QString folder = getAbsolutePathName(true, false);
    // Without a location the folder would be relative to whatever the
    // working folder is: nothing there belongs to this backup.
    if (!folder.startsWith(QLatin1Char('/')))
        return;
    bool deleted = false;
    std::vector<QString> fulls;  // newest first
    for (auto it = m_aArchiveNames.rbegin(); it != m_aArchiveNames.rend(); ++it) {
        if (isFullArchiveName(*it))
            fulls.push_back(*it);
    }
    if (fulls.size() < 2)
        return;
    const QString& newest = fulls.front();
    // A newest archive that completed with warnings may lack files the one
    // before it holds: the last complete archive stays beside it (else the
    // one just before), one at most, until a build without warnings.
    QString kept;
    if (isArchiveWithWarnings(newest)) {
        for (size_t i = 1; i < fulls.size() && kept.isEmpty(); ++i) {
            if (!isArchiveWithWarnings(fulls[i]))
                kept = fulls[i];
        }
        if (kept.isEmpty())
            kept = fulls[1];
        const QString note = kept + QLatin1Char('\n') + newest;
        if (m_sRetentionKeptNote != note) {
            m_sRetentionKeptNote = note;
            logText(CStrings::localizedFormat(
                "Archive \"%@\" is kept: the newer full archive \"%@\" completed with warnings or errors and may "
                "lack files it holds.",
                {kept, newest}));
        }
    }
    for (size_t i = 1; i < fulls.size(); ++i) {
        const QString& name = fulls[i];
        if (name == kept)
            continue;
        if (!m_sSelectedArchive.isNull() && m_sSelectedArchive.compare(name, Qt::CaseInsensitive) == 0)
            setSelectedArchive(QString());
        const QString base = CArchiveCompression::baseName(name);
        const bool here = QFileInfo::exists(CPath::join(folder, name));
        deleteFilesWithPrefix(folder, base);
        deleteFilesWithPrefix(folder, QStringLiteral("zf_") + base);
        removeArchName(name);
        m_aWarnedArchives.removeAll(name);
        if (here)
            logText(CStrings::localizedFormat("Archive \"%@\" was deleted: the newer full archive \"%@\" replaces it.",
                                              {name, newest}));
        else
            logText(CStrings::localizedFormat(
                "Archive \"%@\" is no longer listed: the newer full archive \"%@\" replaces it.", {name, newest}));
        m_aArchiveSeals.remove(name);
        deleted = true;
    }
    if (deleted)
        writeChecksumFile();
}

void CBackup::noteBuiltArchive(const QString& name, bool withWarnings) {
    if (name.isEmpty())
        return;
    m_aWarnedArchives.removeAll(name);
    if (withWarnings)
        m_aWarnedArchives.append(name);
    const QString folder = getAbsolutePathName(false, false);
    if (folder.startsWith(QLatin1Char('/')) && m_sArchivesFolder != folder) {
        m_sArchivesFolder = folder;
        m_bModified = true;
    }
}

bool CBackup::isArchiveWithWarnings(const QString& name) const {
    return m_aWarnedArchives.contains(name, Qt::CaseInsensitive);
}

QString CBackup::archiveDisplayText(const QString& name) {
    if (!isArchiveFileName(name))
        return name;
    const QDateTime when = QDateTime::fromString(name.mid(4, kStampDigits), QStringLiteral("yyyyMMddHHmmss"));
    if (!when.isValid())
        return name;
    QString kind;
    if (name.startsWith(QLatin1String("full")))
        kind = CStrings::localized("Full");
    else if (name.startsWith(QLatin1String("incr")))
        kind = CStrings::localized("Incremental");
    else
        kind = CStrings::localized("Version");
    // The day and month in words: the same text whatever the locale's
    // order of numbers.
    return CStrings::localizedFormat("%@, %@", {kind, QLocale::c().toString(when, QStringLiteral("d MMM yyyy HH:mm"))});
}

void CBackup::deleteFilesWithPrefix(const QString& folder, const QString& prefix) {
    if (folder.isEmpty() || prefix.isEmpty())
        return;
    // Only the archive and its volumes: a user's file that merely begins
    // with the same letters (full20050101120000n.tgz.keep, notes beside
    // it) is not part of the archive. Errors are ignored: the name leaves
    // the list anyway.
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (entry.startsWith(prefix) && CArchiveCompression::isVolumeSuffix(QStringView(entry).mid(prefix.size())))
            QFile::remove(CPath::join(folder, entry));
    }
}

void CBackup::deleteArchiveFiles(const QString& archive) {
    if (archive.isEmpty())
        return;
    deleteFilesWithPrefix(CPath::deletingLastComponent(archive),
                          CArchiveCompression::baseName(CPath::lastComponent(archive)));
}

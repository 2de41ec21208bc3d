// Restores of an incremental backup as it was at one of its builds: what
// each build found gone since the build before, kept per archive in the
// info files, and the chain's extractions that leave it out.
#include <QDateTime>
#include <algorithm>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CDictKeys.h"
#include "core/UDArch.h"
#include "core/serialize.h"
#include "platform/CPath.h"

namespace {

constexpr int kStampDigits = 14;

bool isIncrementalName(const QString& name) {
    return CBackup::isArchiveFileName(name) && name.startsWith(QLatin1String("incr"));
}

bool isRecordedName(const std::vector<QString>& names, const QString& name) {
    return std::binary_search(names.begin(), names.end(), name, &CBackup::strLessFunc);
}

}  // namespace

// --- Recording at a build ------------------------------------------------------

void CBackup::noteVanishedItems(bool newChain) {
    m_aPendingVanished.clear();
    m_bPendingVanishedMarks = m_nMethod == methodIncremental;
    if (!m_bPendingVanishedMarks || newChain)
        return;
    // The build's disk scan has just refreshed every included item: one
    // seen at the previous build and not on disk now is gone. A vanished
    // folder stands for everything below it.
    walkItems([&](CBackupItem& item) {
        if (!item.isIncluded() || item.m_sPath.isNull())
            return false;
        if (item.hasAttr(CBackupItem::attrOnDiskAtBuild) && !item.hasAttr(CBackupItem::attrOnDisk)) {
            m_aPendingVanished.append(item.getArchiveRelativePath());
            return false;
        }
        return true;
    });
}

void CBackup::recordVanishedItems(const QString& archiveName) {
    if (!m_bPendingVanishedMarks)
        return;
    m_bPendingVanishedMarks = false;
    if (!m_aPendingVanished.isEmpty())
        m_aVanishedItems.insert(archiveName, m_aPendingVanished);
    m_aPendingVanished.clear();
    walkItems([&](CBackupItem& item) {
        if (!item.isIncluded() || item.m_sPath.isNull())
            return false;
        const bool onDisk = item.hasAttr(CBackupItem::attrOnDisk);
        // A file that comes back (restored with its old date) is archived
        // again: the archive that held it before no longer counts for it.
        if (!onDisk && item.hasAttr(CBackupItem::attrOnDiskAtBuild))
            item.setAttr(CBackupItem::attrInArchive, false);
        item.setAttr(CBackupItem::attrOnDiskAtBuild, onDisk);
        return true;
    });
}

// --- Info files ----------------------------------------------------------------

void CBackup::vanishedItemsToDict(QVariantMap& dict) const {
    QVariantMap notes;
    for (auto it = m_aVanishedItems.cbegin(); it != m_aVanishedItems.cend(); ++it) {
        if (!it.value().isEmpty() && isRecordedName(m_aArchiveNames, it.key()))
            notes.insert(it.key(), it.value());
    }
    if (!notes.isEmpty())
        dict.insert(cnsVanishedItems, notes);
}

// Reading adds the file's notes to those of this process (a note of an
// archive built here is kept when a save conflict loads the saved file);
// only the recorded archives' notes are ever written.
void CBackup::vanishedItemsFromDict(const QVariantMap& dict) {
    const QVariant value = dict.value(cnsVanishedItems);
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap notes = value.toMap();
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList && it.value().typeId() != QMetaType::QStringList)
            continue;
        QStringList paths;
        for (const QVariant& path : it.value().toList()) {
            if (path.typeId() == QMetaType::QString && !path.toString().isEmpty())
                paths.append(path.toString());
        }
        if (!paths.isEmpty())
            m_aVanishedItems.insert(it.key(), paths);
    }
}

void CBackup::writeVanishedItems(CUDArch& ar) const {
    QStringList names;
    for (auto it = m_aVanishedItems.cbegin(); it != m_aVanishedItems.cend(); ++it) {
        if (!it.value().isEmpty() && isRecordedName(m_aArchiveNames, it.key()))
            names.append(it.key());
    }
    ar << uint32_t(names.size());
    for (const QString& name : std::as_const(names)) {
        const QStringList& paths = m_aVanishedItems[name];
        ar << name << uint32_t(paths.size());
        for (const QString& path : paths)
            ar << path;
    }
}

void CBackup::readVanishedItems(CUDArch& ar) {
    const uint32_t count = ar.ReadCount(8);
    for (uint32_t i = 0; i < count; ++i) {
        QString name;
        ar >> name;
        const uint32_t size = ar.ReadCount(4);
        QStringList paths;
        for (uint32_t j = 0; j < size; ++j) {
            QString path;
            ar >> path;
            if (!path.isEmpty())
                paths.append(path);
        }
        if (!name.isEmpty() && !paths.isEmpty())
            m_aVanishedItems.insert(name, paths);
    }
}

// --- Restore -------------------------------------------------------------------

QString CBackup::incrementalArchiveAsOf(const QDateTime& when) const {
    QString found;
    // The names sort in build order; each names its build's local time.
    for (const QString& name : m_aArchiveNames) {
        if (!isIncrementalName(name))
            continue;
        const QDateTime built = QDateTime::fromString(name.mid(4, kStampDigits), QStringLiteral("yyyyMMddHHmmss"));
        if (built.isValid() && built <= when)
            found = name;
    }
    return found;
}

int CBackup::restoreArchivesAsOf(const QString& archive, const QString& folder,
                                 const std::optional<QStringList>& files) {
    const QString backupFolder = getAbsolutePathName(true, false);
    if (!backupFolder.startsWith(QLatin1Char('/')) || m_nMethod != methodIncremental)
        return 0;
    // The chain up to that archive, oldest first; later ones are not read.
    QStringList chain;
    bool reached = false;
    for (const QString& name : m_aArchiveNames) {
        if (!isIncrementalName(name))
            continue;
        chain.append(name);
        if (name.compare(archive, Qt::CaseInsensitive) == 0) {
            reached = true;
            break;
        }
    }
    if (!reached)
        return 0;
    // Archive i leaves out what vanished at a build after it and at or
    // before the chosen one: a file that came back later is in a later
    // archive, which leaves out only what vanished after that one.
    std::vector<QStringList> leftOut(size_t(chain.size()));
    QStringList after;
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        leftOut[size_t(i)] = after;
        after += m_aVanishedItems.value(chain.at(i));
    }
    int started = 0;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        m_aRestoreExcludes = leftOut[size_t(i)];
        m_aRestoreExcludes.removeDuplicates();
        const int result = restore(CPath::join(backupFolder, chain.at(i)), folder, files);
        m_aRestoreExcludes.clear();
        if (result == -1)
            return 0;
        if (result > 0)
            ++started;
    }
    return started;
}

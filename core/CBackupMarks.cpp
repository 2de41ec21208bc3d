// The archive marks of a backup's tree: what builds and listings record of
// each member (which archive, size, date), the archives they cover, their
// place in the info files, and the listing with tar of an archive they do
// not cover yet.
#include <QFileInfo>
#include <QProcess>
#include <algorithm>

#include "core/CBackup.h"
#include "core/CDictKeys.h"
#include "core/UDArch.h"
#include "core/serialize.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

namespace {

// Inside the backup's block, after the seals: the marked archives. An
// extended block, so that readers that do not know it skip it.
constexpr uint8_t kMarkedArchivesBlock = 0x82;

// The binary search needs names sorted by strLessFunc, the order expected of m_aArchiveNames here;
// a list in another order would miss names that are in it.
bool isRecorded(const std::vector<QString>& names, const QString& name) {
    return std::binary_search(names.begin(), names.end(), name, &CBackup::strLessFunc);
}

// The keys of the recorded archives in the order of their builds.
std::vector<qint64> recordedKeys(const std::vector<QString>& names) {
    // Names that yield no key (0) are dropped. The name order need not be the build order, hence
    // the sort by buildsBefore, which also brings equal keys together so that unique can drop the
    // repeats.
    std::vector<qint64> keys;
    keys.reserve(names.size());
    for (const QString& name : names) {
        const qint64 key = CArchiveMarks::archiveKey(name);
        if (key != 0)
            keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), &CArchiveMarks::buildsBefore);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The newest archive built before key that is recorded and marked: a run of
// marks that ends there may grow to key. 0 when none.
qint64 previousMarkedArchive(const std::vector<QString>& recorded, const QStringList& marked, qint64 key) {
    // One pass keeps the latest candidate so far. With the first, second and fourth builds marked
    // and key being the third, the second is the answer: the fourth fails buildsBefore. The
    // recorded test stands last, so the search runs only for a name that would replace the
    // candidate.
    qint64 previous = 0;
    for (const QString& name : marked) {
        const qint64 other = CArchiveMarks::archiveKey(name);
        if (other != 0 && other != key && CArchiveMarks::buildsBefore(other, key) &&
            (previous == 0 || CArchiveMarks::buildsBefore(previous, other)) && isRecorded(recorded, name))
            previous = other;
    }
    return previous;
}

}  // namespace

bool CBackup::isArchiveMarked(const QString& name) const {
    return m_aMarkedArchives.contains(name, Qt::CaseInsensitive);
}

// Opens the marking of one archive: noteArchiveMark records nothing until m_nMarkingArchive is set
// here. It is zeroed first, so each early return leaves marking off.
void CBackup::beginArchiveMarks(const QString& archive, CBackupTaskDesc::TaskOperation operation) {
    m_nMarkingArchive = 0;
    m_bMarkingOnly = false;
    if (operation != CBackupTaskDesc::opBuild && operation != CBackupTaskDesc::opRetrieve)
        return;
    // The key comes from the final path's name. endArchiveMarks derives it the same way, so the
    // two can be compared.
    const QString name = CPath::lastComponent(finalArchivePath(archive));
    const qint64 key = CArchiveMarks::archiveKey(name);
    if (key == 0)
        return;
    // The archive is read afresh: what an earlier reading marked goes, and
    // with it the marks of archives no longer recorded.
    m_aMarkedArchives.removeAll(name);
    pruneArchiveMarks(key);
    m_nMarkingArchive = key;
    m_nMarkingPrevious = previousMarkedArchive(m_aArchiveNames, m_aMarkedArchives, key);
}

// Closes what beginArchiveMarks opened. The state is cleared before the checks, so marking is off
// whichever way this returns.
void CBackup::endArchiveMarks(const QString& archive, CBackupTaskDesc::TaskOperation operation, bool failed) {
    const qint64 key = m_nMarkingArchive;
    m_nMarkingArchive = 0;
    m_nMarkingPrevious = 0;
    if (key == 0 || archive.isNull())
        return;
    const QString name = CPath::lastComponent(finalArchivePath(archive));
    // An end that belongs to another archive than the one begun must not declare that other
    // archive covered.
    if (CArchiveMarks::archiveKey(name) != key)
        return;
    // A build's lines name every member it stored, also when it warned; a
    // listing that failed may have stopped halfway.
    const bool whole = operation == CBackupTaskDesc::opBuild ? !m_bTarArchiveBroken : !failed;
    // When the reading was not whole, members keep the marks they got, but the archive stays off
    // the list and so does not count as covered.
    if (whole && !isArchiveMarked(name))
        m_aMarkedArchives.append(name);
}

// Copies size, date and kind from the item as it stands now, so the item has to be refreshed from
// the tar line before this call. Outside a marking it does nothing.
void CBackup::noteArchiveMark(CBackupItem& item) {
    if (m_nMarkingArchive == 0)
        return;
    CArchiveMark mark;
    mark.m_nArchive = m_nMarkingArchive;
    mark.m_nSize = item.m_nSize;
    // A member without a valid date is marked with 0 seconds.
    mark.m_nModSeconds = item.m_pModificationDate.isValid() ? item.m_pModificationDate.toSecsSinceEpoch() : 0;
    mark.m_bDirectory = item.hasAttr(CBackupItem::attrDirectory);
    item.archiveMarks().extend(mark, m_nMarkingPrevious);
}

// Borrows the item to parse a tar line: its fields are overwritten, the mark is taken from them,
// and then the size, date and attributes are put back, so that listing an old archive does not
// change what the item says about itself.
void CBackup::noteArchiveMarkOnly(CBackupItem& item, bool isNewItem, QStringView mode, QStringView size,
                                  QStringView date, QStringView time, QStringView name) {
    const quint64 oldSize = item.m_nSize;
    const QDateTime oldDate = item.m_pModificationDate;
    const quint32 oldAttributes = item.m_nAttributes;
    item.refreshFromTarComponents(mode, size, date, time, name);
    noteArchiveMark(item);
    if (isNewItem) {
        // A new item has no earlier values to return to. It keeps the parsed ones, but is not
        // shown as being in the archive.
        item.setAttr(CBackupItem::attrInArchive, false);
        return;
    }
    item.m_nSize = oldSize;
    item.setModificationDate(oldDate);
    item.m_nAttributes = oldAttributes;
}

// Drops the marks of archives no longer recorded, and those of the archive with key except, which
// is about to be read again. The keys are worked out once for the whole walk.
void CBackup::pruneArchiveMarks(qint64 except) {
    const std::vector<qint64> recorded = recordedKeys(m_aArchiveNames);
    walkItems([&](CBackupItem& item) {
        if (!item.m_aArchiveMarks.isEmpty())
            item.m_aArchiveMarks.retain(recorded, except);
        return true;
    });
}

// ---- Info files -------------------------------------------------------------

void CBackup::markedArchivesToDict(QVariantMap& dict) const {
    // The list may still name archives that are no longer recorded; they are left out here, and
    // without names the entry is not written at all.
    QVariantList names;
    for (const QString& name : m_aMarkedArchives) {
        if (isRecorded(m_aArchiveNames, name))
            names.append(name);
    }
    if (!names.isEmpty())
        dict.insert(cnsMarkedArchives, names);
}

// Adds to the list without clearing it. A missing entry or one of another type changes nothing;
// empty and repeated names are skipped.
void CBackup::markedArchivesFromDict(const QVariantMap& dict) {
    const QVariant value = dict.value(cnsMarkedArchives);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return;
    for (const QVariant& name : value.toList()) {
        if (name.typeId() == QMetaType::QString && !name.toString().isEmpty() && !isArchiveMarked(name.toString()))
            m_aMarkedArchives.append(name.toString());
    }
}

// Writes the count and then the names, the order readMarkedArchives relies on. With nothing to
// write there is no block, so the reader has to accept its absence.
void CBackup::writeMarkedArchives(CUDArch& ar) const {
    QStringList names;
    for (const QString& name : m_aMarkedArchives) {
        if (isRecorded(m_aArchiveNames, name))
            names.append(name);
    }
    if (names.isEmpty())
        return;
    ar.BeginBlock(kMarkedArchivesBlock);
    ar << uint32_t(names.size());
    for (const QString& name : std::as_const(names))
        ar << name;
    ar.EndBlock();
}

void CBackup::readMarkedArchives(CUDArch& ar) {
    // The bytes left are tested first, so no block is begun at the end of the data.
    if (ar.GetBytesLeft() <= 0 || !ar.BeginBlock(kMarkedArchivesBlock))
        return;
    const uint32_t count = ar.ReadCount(4);
    for (uint32_t i = 0; i < count; ++i) {
        QString name;
        ar >> name;
        if (!name.isEmpty() && !isArchiveMarked(name))
            m_aMarkedArchives.append(name);
    }
    ar.EndBlock();
}

// ---- Listing an archive the marks do not cover --------------------------------

bool CBackup::listArchiveIntoMarks(const QString& archiveName, QString& error) {
    // Runs tar and waits for it to end, feeding its lines to the log parser in marks-only mode.
    // The archive joins the marked list only after a complete listing; otherwise error says why.
    const qint64 key = CArchiveMarks::archiveKey(archiveName);
    const QString folder = getAbsolutePathName(true, false);
    QStringList volumes = folder.isEmpty() ? QStringList() : archiveVolumeFiles(folder, archiveName);
    for (QString& volume : volumes)
        volume = CPath::join(folder, volume);
    if (key == 0 || volumes.isEmpty()) {
        error = CStrings::localizedFormat("The archive \"%@\" was not found.", {archiveName});
        return false;
    }
    // A running task would use the same marking and parser members, so the two must not overlap.
    if (m_pIBackup && m_pIBackup->cmdVectorSize() > 0) {
        error = CStrings::localizedFormat("A task of backup \"%@\" is running.", {m_sName});
        return false;
    }
    QStringList args = CTarCommand::listing(volumes.first(), false);
    if (volumes.size() > 1) {
        // Every volume named in order: tar reads on without asking.
        args << QStringLiteral("--multi-volume");
        // Three volumes give the listing of the first, then --multi-volume, -f second, -f third.
        for (qsizetype i = 1; i < volumes.size(); ++i)
            args << QStringLiteral("-f") << volumes.at(i);
    }
    QProcess tar;
    tar.setProcessEnvironment(CTarCommand::environment());
    tar.start(args.first(), args.mid(1));
    if (!tar.waitForStarted(-1)) {
        error =
            CStrings::localizedFormat("Failed to start tar for archive \"%@\": %@", {archiveName, tar.errorString()});
        return false;
    }
    // With its input closed, a tar that asks a question meets the end of input instead of waiting
    // for an answer.
    tar.closeWriteChannel();

    // The old marks go only once tar has started; a failed start leaves them as they were.
    m_aMarkedArchives.removeAll(archiveName);
    pruneArchiveMarks(key);
    // The parser's settings are shared with the tasks' logs, so they are set aside here and put
    // back after the last line.
    const int stampWidth = m_nTarStampWidth;
    const CBackupTaskDesc::TaskOperation logOperation = m_nTarLogOperation;
    m_nTarStampWidth = 0;
    m_nTarLogOperation = CBackupTaskDesc::opRetrieve;
    m_nMarkingArchive = key;
    m_nMarkingPrevious = previousMarkedArchive(m_aArchiveNames, m_aMarkedArchives, key);
    m_bMarkingOnly = true;
    bool parsed = true;
    QByteArray pending;
    // Output arrives in arbitrary pieces, so an unfinished line waits in pending. From "ab\ncd"
    // the line "ab" is taken, start becomes 3 and "cd" stays. At the end "cd" is taken too: end is
    // 2, start 3, and the min limits the removal to 2.
    auto takeLines = [&](bool atEnd) {
        pending += tar.readAllStandardOutput();
        qsizetype start = 0;
        for (;;) {
            qsizetype end = pending.indexOf('\n', start);
            if (end < 0) {
                if (!atEnd || start >= pending.size())
                    break;
                end = pending.size();
            }
            const QString line =
                unescapeBackslashedUTF8String(QString::fromUtf8(pending.constData() + start, end - start));
            // A line that cannot be parsed fails the listing, but reading goes on so that tar's
            // output is still drained.
            if (line.size() > 1 && !processTarLongLine(line, CBackupTaskDesc::opRetrieve))
                parsed = false;
            start = end + 1;
        }
        pending.remove(0, std::min(start, pending.size()));
    };
    while (tar.state() != QProcess::NotRunning) {
        tar.waitForReadyRead(200);
        takeLines(false);
    }
    // Takes what arrived after the last wait, and a last line without a newline.
    takeLines(true);
    m_bMarkingOnly = false;
    m_nMarkingArchive = 0;
    m_nMarkingPrevious = 0;
    m_nTarStampWidth = stampWidth;
    m_nTarLogOperation = logOperation;

    const QString diagnostics = QString::fromLocal8Bit(tar.readAllStandardError()).trimmed();
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0 || !parsed) {
        const QString reason = diagnostics.section(QLatin1Char('\n'), 0, 0);
        error = CStrings::localizedFormat("Retrieval of information from archive \"%@\" has failed", {archiveName}) +
                (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        // The earlier marks were already dropped, so the backup has changed even though the
        // listing failed.
        m_bModified = true;
        return false;
    }
    m_aMarkedArchives.append(archiveName);
    m_bModified = true;
    return true;
}

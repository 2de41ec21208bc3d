// The tar log parser: tar's output lines, handed over by the backup's driver
// while tar runs, matched to the items of the backup's tree. Builds and
// listings record what the archive holds and add the items the tree lacks;
// restores and the resource-fork tasks act on the files tar has just
// written or read.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVarLengthArray>
#include <cstdio>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CFinderInfo.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

namespace {

bool resolveBundlesAsDir() {
    return IBackupHost::host().resolveBundlesAsDir();
}

// Items whose children the tar log may look at: folders, except packages
// shown as one file.
bool canHoldMembers(const CBackupItem& item) {
    return item.hasAttr(CBackupItem::attrDirectory) &&
           !(item.hasAttr(CBackupItem::attrPackage) && !resolveBundlesAsDir());
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The next field separated by blanks; false at the end of the line.
bool nextField(QStringView line, qsizetype& pos, QStringView& field) {
    while (pos < line.size() && isBlank(line.at(pos)))
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && !isBlank(line.at(pos)))
        ++pos;
    field = line.mid(start, pos - start);
    return pos > start;
}

// A member name cut into path components: an absolute name begins with
// "/", empty components (doubled and trailing slashes) are dropped. Names
// that climb out of their folder ("." and "..") are refused: a listed
// archive must not make items that stand for files elsewhere.
using Components = QVarLengthArray<QStringView, 16>;

bool splitMemberName(QStringView name, Components& components) {
    components.clear();
    if (name.startsWith(QLatin1Char('/')))
        components.append(QStringView(u"/"));
    qsizetype start = 0;
    while (start <= name.size()) {
        qsizetype end = name.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = name.size();
        const QStringView part = name.mid(start, end - start);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (!part.isEmpty())
            components.append(part);
        start = end + 1;
    }
    return !components.isEmpty();
}

// The name without the target of a link: " -> TARGET" for a symbolic link,
// " link to TARGET" for a further name of a hard-linked file.
QStringView cutLinkTarget(QStringView name, QLatin1String separator) {
    const qsizetype at = name.indexOf(separator);
    return at < 0 ? name : name.left(at);
}

QStringView withoutTrailingSlashes(QStringView name) {
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Digits only, at most 9 of them (no field of a date has more, and more
// could overflow).
bool readNumber(QStringView text, int& value) {
    if (text.isEmpty() || text.size() > 9)
        return false;
    value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

// A wall-clock date and time kept as UTC fields, as the tree stores tar's
// dates.
QDateTime asUtcFields(const QDate& date, const QTime& time) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone::UTC);
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}

// "YYYY-MM-DD" and "HH:MM:SS", a fraction of the second dropped; tar's
// wall-clock time is taken as UTC.
QDateTime tarDate(QStringView date, QStringView time) {
    const qsizetype fraction = time.indexOf(QLatin1Char('.'));
    if (fraction >= 0)
        time = time.left(fraction);
    if (date.size() < 10 || time.size() != 8 || date.at(date.size() - 3) != QLatin1Char('-') ||
        date.at(date.size() - 6) != QLatin1Char('-') || time.at(2) != QLatin1Char(':') ||
        time.at(5) != QLatin1Char(':'))
        return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(date.left(date.size() - 6), year) || !readNumber(date.mid(date.size() - 5, 2), month) ||
        !readNumber(date.right(2), day) || !readNumber(time.left(2), hour) || !readNumber(time.mid(3, 2), minute) ||
        !readNumber(time.right(2), second))
        return {};
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    if (!d.isValid() || !t.isValid())
        return {};
    return asUtcFields(d, t);
}

// Diagnostics after which the archive being written is cut off: tar stops
// ("Error is not recoverable"), cannot write the archive (a full disk), or
// the compressor it writes through failed. A member that could not be read
// ("Cannot open: Permission denied") or changed while it was read leaves the
// archive whole: that is a warning, not one of these. tar puts the reason at
// the end of its line, after any file name, and a reason holds no colon: the
// patterns are anchored there, so a file whose name holds such words does
// not pass for a full disk.
bool isArchiveBreakingDiagnostic(const QString& line) {
    static const QRegularExpression fatal(
        QStringLiteral("(Error is not recoverable: exiting now|: Cannot write: [^:]*|Wrote only \\d+ of \\d+ bytes|"
                       "Child returned status \\d+|: No space left on device|: Disk quota exceeded|: File too large|"
                       "Archive is incomplete)$"));
    return fatal.match(line).hasMatch();
}

// What tar says after the name of a file it could not read or write: the
// beginnings of its messages that name a file (not the archive, not the
// run as a whole).
bool isFileProblemMessage(QStringView message) {
    static const QLatin1String kStarts[] = {
        QLatin1String("Cannot "),
        QLatin1String("Warning: Cannot "),
        QLatin1String("file changed as we read it"),
        QLatin1String("File removed before we read it"),
        QLatin1String("File shrank by "),
        QLatin1String("Read error at byte "),
        QLatin1String("socket ignored"),
        QLatin1String("door ignored"),
        QLatin1String("Unknown file type"),
        QLatin1String("Not found in archive"),
        QLatin1String("implausibly old time stamp"),
        QLatin1String("time stamp "),
        QLatin1String("Directory renamed before its status could be extracted"),
        QLatin1String("Unexpected inconsistency when making directory"),
    };
    for (const QLatin1String& start : kStarts) {
        if (message.startsWith(start))
            return true;
    }
    return false;
}

// Splits "NAME: MESSAGE" at the first ": " that is not escaped; tar writes
// a colon of a name in its diagnostics as "\:".
bool splitDiagnostic(QStringView text, QString& name, QStringView& message) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(':') && text.at(i + 1) == QLatin1Char(' ') &&
            (i == 0 || text.at(i - 1) != QLatin1Char('\\'))) {
            if (i == 0)
                return false;
            name = text.left(i).toString();
            name.replace(QLatin1String("\\:"), QLatin1String(":"));
            message = text.mid(i + 2);
            return true;
        }
    }
    return false;
}

void reportUnparsedLine(const QString& line) {
    const QString text = CStrings::localizedFormat("Failed on parsing tar log string:\"%@\"\n", {line});
    if (IMainWndStatus* window = IBackupHost::host().statusReceiver())
        window->appendLog(text, true);
    else
        std::fputs(text.toLocal8Bit().constData(), stderr);
}

}  // namespace

// ---- The parser ------------------------------------------------------------

void CBackup::beginTarTask(CBackupTaskDesc::TaskOperation operation) {
    resetTarLogState();
    beginArchiveMarks(m_pIBackup ? m_pIBackup->currentArchive() : QString(), operation);
    if (operation == CBackupTaskDesc::opRestore)
        m_aRestoredForkMembers.clear();
    if (operation == CBackupTaskDesc::opBuild)
        m_nBuildMembers = 0;
    m_bTarNamesOnly = operation == CBackupTaskDesc::opBuild && m_pIBackup && m_pIBackup->currentTaskPrintsNamesOnly();
    // A build is one task; the archives of a restore are several, and the
    // registry's queue empties the list when the restore starts.
    if (operation == CBackupTaskDesc::opBuild)
        clearProblemFiles();
}

void CBackup::noteProblemFile(const QString& diagnostic, qsizetype prefixLength,
                              CBackupTaskDesc::TaskOperation operation) {
    if (operation != CBackupTaskDesc::opBuild && operation != CBackupTaskDesc::opRestore)
        return;
    QStringView text = QStringView(diagnostic).mid(prefixLength);
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    QString name;
    QStringView message;
    if (!splitDiagnostic(text, name, message) || !isFileProblemMessage(message))
        return;
    QString path = name;
    if (operation == CBackupTaskDesc::opBuild) {
        // What breaks the archive is about the archive, and the backup's
        // own folder holds nothing of the user's.
        if (isArchiveBreakingDiagnostic(diagnostic) || isInOwnFolder(name))
            return;
    }
    Components components;
    if (splitMemberName(withoutTrailingSlashes(name), components)) {
        bool found = false;
        int depth = 1;
        const CObjPointer<CBackupItem> item =
            tarFindMember(components.constData(), int(components.size()), found, depth);
        if (item && found && depth == int(components.size())) {
            const QString root = operation == CBackupTaskDesc::opRestore && m_bRsrcForkInTarget
                                     ? CPath::deletingLastComponent(m_sRsrcForkFolder)
                                     : QString();
            const QString target = item->getRestoreTargetPath(root);
            if (!target.isEmpty())
                path = target;
        }
    }
    // tar may say more than one thing of a file: it is one file.
    for (size_t i = m_nProblemFilesReported; i < m_aProblemFiles.size(); ++i) {
        if (m_aProblemFiles[i].path == path)
            return;
    }
    ++m_nProblemFileCount;
    if (m_aProblemFiles.size() < kMaxProblemFiles)
        m_aProblemFiles.push_back({path, message.toString()});
}

void CBackup::resetTarLogState() {
    m_nTarStampWidth = 0;
    m_nTarLogOperation = CBackupTaskDesc::opNone;
    m_bTarArchiveBroken = false;
}

bool CBackup::onflyTarLogProcessing(QStringList& log, qsizetype count, bool logDiagnostics,
                                    CBackupTaskDesc::TaskOperation operation) {
    bool result = true;
    // tar begins its diagnostics with the program path it was started
    // with, which is the tool path the driver runs.
    const QString prefix = CTarCommand::toolPath() + QLatin1Char(':');
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    if (operation != m_nTarLogOperation) {
        resetTarLogState();
        m_nTarLogOperation = operation;
    }

    const qsizetype lines = std::min(std::max<qsizetype>(count, 0), log.size());
    for (qsizetype i = 0; i < lines; ++i) {
        const QString line = log.at(i);  // a copy: handling a line may add to the log
        if (line.size() <= 1)
            continue;
        // tar's own diagnostics, and those of the compressor it runs.
        if (line.startsWith(prefix) || CTarCommand::isCompressorDiagnostic(line)) {
            if (CTarCommand::isUnsupportedAttributeRead(line))
                continue;
            result = false;
            if (CTarCommand::isCompressorDiagnostic(line) || isArchiveBreakingDiagnostic(line))
                m_bTarArchiveBroken = true;
            if (line.startsWith(prefix))
                noteProblemFile(line, prefix.size(), operation);
            if (logDiagnostics && window)
                window->appendLog(line + QLatin1Char('\n'), false);
            continue;
        }
        switch (operation) {
        case CBackupTaskDesc::opBuild:
        case CBackupTaskDesc::opRetrieve:
            if (operation == CBackupTaskDesc::opBuild)
                ++m_nBuildMembers;  // the archive's member count, for its seal
            if (operation == CBackupTaskDesc::opBuild && m_bTarNamesOnly)
                processTarNameLine(line);
            else if (!processTarLongLine(line, operation))
                result = false;
            break;
        case CBackupTaskDesc::opRestore:
        case CBackupTaskDesc::opBuildRsrcFork:
        case CBackupTaskDesc::opRestoreRsrcFork:
            processTarShortLine(line, operation);
            break;
        default:
            break;
        }
    }
    log.erase(log.begin(), log.begin() + lines);
    return result;
}

bool CBackup::processTarLongLine(const QString& text, CBackupTaskDesc::TaskOperation operation) {
    // Five fields separated by blanks: mode, owner/group (one field, often
    // digits), size (or "major,minor" of a device), date, time; then one
    // blank, the padding of the time stamp, and the name.
    const QStringView line(text);
    qsizetype pos = 0;
    QStringView mode, owner, size, date, time;
    if (!nextField(line, pos, mode) || !nextField(line, pos, owner) || !nextField(line, pos, size) ||
        !nextField(line, pos, date) || !nextField(line, pos, time) || pos >= line.size()) {
        reportUnparsedLine(text);
        return false;
    }
    ++pos;  // the blank after the time stamp
    // tar pads every time stamp to the widest it has printed so far (a
    // build prints fractions of a second, and whole seconds without one).
    const int stampWidth = int(time.data() + time.size() - date.data());
    m_nTarStampWidth = std::max(m_nTarStampWidth, stampWidth);
    for (int pad = m_nTarStampWidth - stampWidth; pad > 0 && pos < line.size() && line.at(pos) == QLatin1Char(' ');
         --pad)
        ++pos;
    QStringView name = line.mid(pos);
    if (name.isEmpty()) {
        reportUnparsedLine(text);
        return false;
    }

    if (mode.startsWith(QLatin1Char('l'))) {
        name = cutLinkTarget(name, QLatin1String(" -> "));
    } else if (mode.startsWith(QLatin1Char('h'))) {
        // A further name of a hard-linked file: tar prints 0 as its size.
        name = cutLinkTarget(name, QLatin1String(" link to "));
        size = QStringView();
    }
    name = withoutTrailingSlashes(name);

    bool isNew = false;
    const CObjPointer<CBackupItem> item = tarMemberItem(name, isNew);
    if (!item)
        return true;
    if (m_bMarkingOnly) {
        noteArchiveMarkOnly(*item, isNew, mode, size, date, time, name);
        return true;
    }
    item->refreshFromTarComponents(mode, size, date, time, name);
    noteArchiveMark(*item);
    if (operation == CBackupTaskDesc::opBuild && !item->hasAttr(CBackupItem::attrDirectory))
        item->copyRsrcForkToBackupLocation(this);
    return true;
}

void CBackup::processTarNameLine(const QString& text) {
    bool isNew = false;
    const CObjPointer<CBackupItem> item = tarMemberItem(withoutTrailingSlashes(text), isNew);
    if (!item)
        return;
    item->refreshFromScannedMember();
    noteArchiveMark(*item);
    if (!item->hasAttr(CBackupItem::attrDirectory))
        item->copyRsrcForkToBackupLocation(this);
}

CObjPointer<CBackupItem> CBackup::tarMemberItem(QStringView name, bool& isNew) {
    isNew = false;
    Components components;
    if (!splitMemberName(name, components))
        return {};
    const int levels = int(components.size());

    bool found = false;
    int depth = 1;
    CObjPointer<CBackupItem> item = tarFindMember(components.constData(), levels, found, depth);
    if (!item)
        return {};  // no top-level item of that name: never made here
    if (found) {
        if (depth != levels)
            return {};
    } else {
        // item is the deepest existing ancestor, at level depth: add the
        // missing levels below it, one after the other.
        while (depth < levels) {
            if (!canHoldMembers(*item))
                return {};
            const QStringView component = components.at(depth);
            if (component.startsWith(QLatin1String("._")))
                return {};  // AppleDouble companions never enter the tree
            const QString base = item->m_pParent ? item->m_sPath : CPath::lastComponent(item->m_sPath);
            const QString path = CPath::join(base, component.toString());
            CObjPointer<CBackupItem> child = item->insertNewItem(path, item);
            if (!child)
                return {};
            ++depth;
            if (depth < levels) {
                // A level above a member is a folder, even before (or
                // without) a line of its own.
                child->setAttr(CBackupItem::attrDirectory, true);
                if (CPath::isBundle(path))
                    child->setAttr(CBackupItem::attrPackage, true);
            }
            item = child;
        }
        isNew = true;
    }
    return item;
}

void CBackup::processTarShortLine(const QString& text, CBackupTaskDesc::TaskOperation operation) {
    const QString folder = m_sRsrcForkFolder;
    if (folder.isEmpty())
        return;
    // A restore looks at the staging folder only for files with a fork:
    // most lines of a restore cost no look at the disk for it.
    const bool restoring = operation == CBackupTaskDesc::opRestore;
    if (!restoring && !QFileInfo::exists(folder))
        return;

    QStringView name(text);
    while (!name.isEmpty() && name.front().isSpace())
        name = name.mid(1);
    name = withoutTrailingSlashes(cutLinkTarget(name, QLatin1String(" -> ")));
    if (name.isEmpty())
        return;
    Components components;
    if (!splitMemberName(name, components))
        return;
    bool found = false;
    int depth = 1;
    const CObjPointer<CBackupItem> item = tarFindMember(components.constData(), int(components.size()), found, depth);
    const bool known = item && found && depth == int(components.size());
    // The result line counts the files restored (a member the tree does
    // not know counts as a file).
    if (operation == CBackupTaskDesc::opRestore && !(known && item->hasAttr(CBackupItem::attrDirectory)))
        ++m_nRestoredFiles;
    if (!known)
        return;

    const QString root = m_bRsrcForkInTarget ? CPath::deletingLastComponent(folder) : QString();
    if (operation == CBackupTaskDesc::opRestore) {
        // A file with a stored fork gets its codes with the fork, after the
        // resource-fork archive is extracted into the staging folder.
        if (item->hasAttr(CBackupItem::attrRsrcFork)) {
            m_aRestoredForkMembers.insert(item->getArchiveRelativePath());
            if (!QFileInfo::exists(folder))
                IBackupHost::host().createPathFolders(folder, 0);
        } else {
            item->restoreCreatorType(root);
        }
        return;
    }
    if (item->hasAttr(CBackupItem::attrDirectory))
        return;
    const QString staged = CPath::join(folder, name.toString());
    if (!QFileInfo::exists(staged))
        return;
    // The companion holds the forks of every file of the archive: only the
    // files the extraction restored get theirs back.
    if (operation == CBackupTaskDesc::opRestoreRsrcFork &&
        m_aRestoredForkMembers.contains(item->getArchiveRelativePath()))
        item->restoreRsrcFork(staged, root);
    QFile::remove(staged);
}

// ---- Search ----------------------------------------------------------------

CObjPointer<CBackupItem> CBackupItemsContainer::tarFindBackupItem(const QStringList& components, bool& found,
                                                                  int& depth) {
    QVarLengthArray<QStringView, 16> views;
    for (const QString& component : components)
        views.append(component);
    return tarFindMember(views.constData(), int(views.size()), found, depth);
}

CObjPointer<CBackupItem> CBackupItemsContainer::tarFindMember(const QStringView* components, int levels, bool& found,
                                                              int& depth) const {
    // One level after the other without recursion: member names come from
    // archives and may be deeper than the call stack allows. The item of
    // level n is looked up by the n-th component among the children of the
    // item of level n - 1.
    found = false;
    depth = 1;
    CObjPointer<CBackupItem> result;
    if (m_aItems.empty() || levels <= 0)
        return result;
    const CBackupItemsContainer* container = this;
    for (;;) {
        bool match = false;
        const qsizetype pos = container->tarLowerBoundByName(components[depth - 1], match);
        if (!match) {
            // No child of that name: the answer is the ancestor found so
            // far, at its own level.
            if (result)
                --depth;
            return result;
        }
        result = container->m_aItems[size_t(pos)];
        if (depth >= levels) {
            found = true;
            return result;
        }
        if (!canHoldMembers(*result) || result->m_aItems.empty())
            return result;
        ++depth;
        container = result.get();
    }
}

CObjPointer<CBackupItem> CBackupItem::tarFindBackupItem(const QStringList& components, bool& found, int& depth) {
    found = false;
    if (!canHoldMembers(*this))
        return {};
    return CBackupItemsContainer::tarFindBackupItem(components, found, depth);
}

qsizetype CBackupItemsContainer::tarComp_lower_baund(const QString& key, bool& found) const {
    QStringView name(key);
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.size() > 1)
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return tarLowerBoundByName(name, found);
}

qsizetype CBackupItemsContainer::tarLowerBoundByName(QStringView name, bool& found) const {
    found = false;
    const int order = CBackupItem::m_nSortOrder;
    qsizetype first = 0;
    qsizetype length = qsizetype(m_aItems.size());
    while (length > 0) {
        const qsizetype half = length / 2;
        const qsizetype middle = first + half;
        const CBackupItem& item = *m_aItems[size_t(middle)];
        if (item.m_sPath.isNull()) {
            // An item without a path answers no comparison: look before it.
            length = half;
            continue;
        }
        const int compared = CPath::compareIgnoringCase(item.nameView(), name);
        if (compared == 0) {
            found = true;
            return middle;
        }
        if ((order == 1 && compared < 0) || (order == -1 && compared > 0)) {
            first = middle + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    return first;
}

QStringView CBackupItem::nameView() const {
    QStringView path(m_sPath);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.size() <= 1)
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// ---- Comparisons -------------------------------------------------------------

int CBackupItem::tarCompare(const QString& key, bool& comparable) const {
    comparable = !key.isNull() && !m_sPath.isNull();
    if (!comparable)
        return 0;
    if (m_pParent)
        return m_sPath.compare(key, Qt::CaseInsensitive);
    return CPath::lastComponent(m_sPath).compare(key, Qt::CaseInsensitive);
}

bool CBackupItem::tarLess(const QString& key) const {
    bool comparable = false;
    const int order = tarCompare(key, comparable);
    return comparable && order < 0;
}

bool CBackupItem::tarGreat(const QString& key) const {
    bool comparable = false;
    const int order = tarCompare(key, comparable);
    return comparable && order > 0;
}

bool CBackupItem::tarEq(const QString& key) const {
    bool comparable = false;
    const int order = tarCompare(key, comparable);
    return comparable && order == 0;
}

bool CBackupItem::lessTarCompareFunc(const CObjPointer<CBackupItem>& item, const QString& key) {
    if (m_nSortOrder == 1)
        return item->tarLess(key);
    if (m_nSortOrder == -1)
        return item->tarGreat(key);
    return false;
}

// ---- What a line records ---------------------------------------------------

void CBackupItem::refreshFromTarComponents(QStringView mode, QStringView size, QStringView date, QStringView time,
                                           QStringView name) {
    m_nAttributes |= attrInArchive;
    if (!size.isEmpty()) {
        // A device shows "major,minor" here: that is no size.
        bool ok = false;
        const quint64 value = size.toULongLong(&ok);
        if (ok)
            m_nSize = value;
    }
    if (!date.isEmpty() && !time.isEmpty()) {
        const QDateTime when = tarDate(date, time);
        if (when.isValid())
            setModificationDate(when);
    }
    if (mode.startsWith(QLatin1Char('l'))) {
        m_nAttributes |= attrSymLink;
    } else if (mode.startsWith(QLatin1Char('d'))) {
        m_nAttributes |= attrDirectory;
        if (CPath::isBundle(name.toString()))
            m_nAttributes |= attrPackage;
    }
}

void CBackupItem::refreshFromScannedMember() {
    m_nAttributes |= attrInArchive;
    // tar lists a folder and a link with a size of 0.
    if (hasAttr(attrDirectory) || hasAttr(attrSymLink))
        m_nSize = 0;
    if (m_nDiskModSeconds == kNoDiskTime)
        return;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(m_nDiskModSeconds);
    setModificationDate(asUtcFields(local.date(), local.time()));
}

// ---- Restored files and resource forks --------------------------------------

QString CBackupItem::getArchiveRelativePath() const {
    if (m_sPath.isNull())
        return {};
    return m_pParent ? m_sPath : getName();
}

QString CBackupItem::getRestoreTargetPath(const QString& root) const {
    if (root.isEmpty())
        return getAbsolutePath();
    return CPath::join(root, getArchiveRelativePath());
}

void CBackupItem::restoreCreatorType(const QString& root) {
    if (hasAttr(attrDirectory))
        return;
    // A file that never had codes is left alone: tar extracts a new file,
    // which has no Finder info (the archive never holds it), so there is
    // nothing to look at on the disk.
    if (m_nCreator == 0 && m_nType == 0)
        return;
    const QString target = getRestoreTargetPath(root);
    if (target.isEmpty() || !QFileInfo::exists(target))
        return;
    CFinderInfo::writeCodes(target, m_nCreator, m_nType);
}

// Staging and restoring resource forks live in CBackupRsrcFork.cpp.

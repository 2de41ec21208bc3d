/*
 * Supplies the helpers that flow tests use to prepare files, run the registry's queue to its end
 * and compare the resulting folder trees. Trees are read with raw system calls into a map keyed by
 * byte names, and two such maps are turned into a readable difference text. Builds and restores
 * start the queue and then spin in waitIdle until no work is left. The fixture lends CBackup a
 * counting clock in SetUp and takes it back in TearDown, so archive times depend on the number of
 * calls and not on the real time.
 */
#include "FlowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/CFinderInfo.h"
#include "core/CRsrcFork.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"

namespace {

// Shared by all tests of the process, so SetUp sets it back to 0 and archive times start alike in
// each test.
int s_tick = 0;

// Advances one second per call: the first call after SetUp gives 12:00:01, the second 12:00:02.
// Two archives made within one real second therefore still differ in time.
QDateTime testClock() {
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)).addSecs(++s_tick);
}

// Asks for the size with a null buffer first, then reads. A missing attribute, an empty one and a
// failed call all give an empty array.
QByteArray rawAttribute(const QByteArray& path, const char* name) {
    const ssize_t size = lgetxattr(path.constData(), name, nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray value(size, '\0');
    const ssize_t got = lgetxattr(path.constData(), name, value.data(), size_t(value.size()));
    if (got < 0)
        return {};
    // The attribute may have shrunk between the two calls, so the count really read decides the
    // length.
    value.truncate(got);
    return value;
}

// Keys are built from relative alone, which lets snapshots of two different roots be compared. A
// folder that can't be opened adds no entries below it.
void walk(const QByteArray& root, const QByteArray& relative, CTreeSnapshot& out) {
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Following "." would make the recursion endless, and ".." would leave the tree.
        if (name == "." || name == "..")
            continue;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray path = root + '/' + rel;
        struct stat info {};
        // lstat describes a link itself, so a link to a folder is recorded as 'l' and not
        // descended into.
        if (::lstat(path.constData(), &info) != 0)
            continue;
        CTreeEntry e;
        e.mtime = info.st_mtim.tv_sec;
        if (S_ISLNK(info.st_mode)) {
            e.kind = 'l';
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            // readlink writes no terminating zero, so its return value sets the length; a failure
            // gives an empty target.
            e.content = target.left(n < 0 ? 0 : n);
        } else if (S_ISDIR(info.st_mode)) {
            e.kind = 'd';
        } else {
            e.kind = 'f';
            QFile file(QFile::decodeName(path));
            // The marker text keeps a file that can't be opened apart from an empty one.
            if (file.open(QIODevice::ReadOnly))
                e.content = file.readAll();
            else
                e.content = "<unreadable>";
        }
        if (e.kind != 'l') {
            e.fork = rawAttribute(path, CRsrcFork::kAttributeName);
            const QByteArray info8 = rawAttribute(path, CFinderInfo::kAttributeName);
            if (info8.size() >= 8) {
                const auto* b = reinterpret_cast<const unsigned char*>(info8.constData());
                e.hasCodes = true;
                // Big-endian, type before creator: the bytes 54 45 58 54 give 0x54455854. The
                // casts keep the top byte from being shifted into the sign bit of an int.
                e.type = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
                e.creator = (quint32(b[4]) << 24) | (quint32(b[5]) << 16) | (quint32(b[6]) << 8) | b[7];
            }
        }
        out.insert(rel, e);
        if (e.kind == 'd')
            walk(root, rel, out);
    }
    ::closedir(dir);
}

// Contents appear by size alone, so two files of equal length but different bytes are reported
// with the same description.
QString describe(const CTreeEntry& e) {
    return QStringLiteral("%1 size %2 mtime %3 fork %4 bytes %5 codes %6 %7/%8")
        .arg(QChar::fromLatin1(e.kind))
        .arg(e.content.size())
        .arg(e.mtime)
        .arg(e.fork.size())
        .arg(QString::fromLatin1(e.fork.left(12).toHex()))
        .arg(e.hasCodes)
        .arg(e.creator, 8, 16, QLatin1Char('0'))
        .arg(e.type, 8, 16, QLatin1Char('0'));
}

}  // namespace

CTreeSnapshot snapshotTree(const QString& root) {
    CTreeSnapshot out;
    walk(QFile::encodeName(root), QByteArray(), out);
    return out;
}

QString diffTrees(const CTreeSnapshot& expected, const CTreeSnapshot& actual) {
    QString text;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Bytes outside plain ASCII become readable, 0xFF as %FF. As '*' becomes %2A, the
        // "differs" text fills its places in one arg call; chained calls could take that %2 for a
        // placeholder.
        const QString name = QString::fromLatin1(it.key().toPercentEncoding("/ "));
        if (!actual.contains(it.key()))
            text += QStringLiteral("missing: %1\n").arg(name);
        else if (!(actual.value(it.key()) == it.value()))
            text += QStringLiteral("differs: %1: expected %2, got %3\n")
                        .arg(name, describe(it.value()), describe(actual.value(it.key())));
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            text += QStringLiteral("unexpected: %1\n").arg(QString::fromLatin1(it.key().toPercentEncoding("/ ")));
    }
    return text;
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value) {
    return lsetxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

QByteArray attribute(const QString& path, const char* name) {
    return rawAttribute(QFile::encodeName(path), name);
}

void setFork(const QString& path, const QByteArray& fork) {
    ASSERT_TRUE(setAttribute(path, CRsrcFork::kAttributeName, fork)) << path.toStdString();
}

// The attribute holds the type first, although creator comes first in the parameters. With the
// default rest it is 8 + 24 = 32 bytes long.
void setCodes(const QString& path, quint32 creator, quint32 type, const QByteArray& rest) {
    QByteArray info(8, '\0');
    for (int i = 0; i < 4; ++i) {
        info[i] = char(type >> (24 - 8 * i));
        info[4 + i] = char(creator >> (24 - 8 * i));
    }
    info += rest;
    ASSERT_TRUE(setAttribute(path, CFinderInfo::kAttributeName, info)) << path.toStdString();
}

void setModified(const QString& path, const QDateTime& when) {
    const QByteArray native = QFile::encodeName(path);
    struct timespec times[2];
    // Whole seconds, as snapshots compare no finer; access time gets the same value.
    times[0].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

// FTW_DEPTH visits a folder after its contents, so remove finds it empty, and FTW_PHYS keeps links
// from leading out of the tree. Returning 0 goes on after a failed removal.
void removeTree(const QString& path) {
    nftw(
        QFile::encodeName(path).constData(),
        [](const char* entry, const struct stat*, int, struct FTW*) {
            ::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

void FlowTest::SetUp() {
    EngineTest::SetUp();
    s_tick = 0;
    CBackup::m_pArchiveClock = &testClock;
    registry.m_nLogDetailsLevel = 1;
}

void FlowTest::TearDown() {
    CBackup::m_pArchiveClock = nullptr;
    EngineTest::TearDown();
    removeTree(m_home.path());
}

CObjPointer<CBackup> FlowTest::makeBackup(const QString& name, const QString& dest, bool compressed) {
    auto* backup = new CBackup(name);
    // A null dest leaves the destination as the constructor set it; an empty but non-null string
    // is still passed on.
    if (!dest.isNull())
        backup->setDestPath(dest);
    backup->m_bCompression = compressed;
    backup->m_bSelected = true;
    return addToRegistry(backup);
}

bool FlowTest::waitIdle() {
    return spinUntil([&] {
        // A build run that made disc backups hands over to the burn job
        // (the test's status receiver only counts the request).
        const bool burnHandedOver = registry.m_nProcessingMode == 5 && m_status.m_iBurnRequests > 0;
        // Mode 5 counts as finished once a burn request has been received, since the mode does not
        // go back to 0 by itself here.
        if (CBackup::m_nTarRunning != 0 || (registry.m_nProcessingMode != 0 && !burnHandedOver))
            return false;
        for (const auto& backup : registry.m_aBackups) {
            if (!driverIdle(*backup))
                return false;
        }
        return true;
    });
}

void FlowTest::buildSelected() {
    registry.buildSelectedBackups(&m_status);
    ASSERT_TRUE(waitIdle());
}

void FlowTest::restoreSelected(const QString& folder, const std::optional<QStringList>& files) {
    registry.restoreSelectedBackups(&m_status, folder, files);
    // The list files exist until the last task of the backup ends.
    for (const auto& backup : registry.m_aBackups) {
        // Must run before waitIdle, after which the lists are gone. Results of several restores in
        // one test add up in m_aSeenLists.
        for (const QString& path : backup->m_aTmpFiles) {
            if (QFileInfo(path).isFile() && QFileInfo(path).fileName().startsWith(QLatin1String("vk-restore-"))) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    m_aSeenLists.append(QString::fromUtf8(file.readAll()));
            }
        }
    }
    ASSERT_TRUE(waitIdle());
}

QString FlowTest::archivePath(CBackup& backup, size_t index) const {
    if (index >= backup.m_aArchiveNames.size())
        return {};
    return CPath::join(backup.getAbsolutePathName(false, false), backup.m_aArchiveNames[index]);
}

QString FlowTest::newestArchive(CBackup& backup) const {
    // The last recorded name is taken as the newest, which relies on the list being ordered oldest
    // first.
    if (backup.m_aArchiveNames.empty())
        return {};
    return archivePath(backup, backup.m_aArchiveNames.size() - 1);
}

QString FlowTest::lastStatus() const {
    return m_status.m_aStatus.isEmpty() ? QString() : m_status.m_aStatus.last().text;
}

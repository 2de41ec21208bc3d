/*
 * Matches the descriptor links of a process against the stored paths, byte for byte, and takes the
 * offset from the fdinfo entry of the first descriptor that fits. setFiles has to run first, as
 * read answers false while the list is empty. The search takes the process itself, then its
 * children depth first, and ends at the first match. position is written only on success, so the
 * caller's last value survives a failed call.
 */
#include "engine/CTarReadPosition.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// tar starts its compressor, which may start a helper of its own; deeper
// than that nothing reads the archive.
constexpr int kMaxDepth = 3;

// The whole (small) text of a /proc file; empty when it cannot be read.
QByteArray readProcFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    QByteArray text;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, int(got));
        // Checked after the append, so the text can pass 64 KiB by at most one buffer.
        if (text.size() > 64 * 1024)
            break;
    }
    ::close(fd);
    return text;
}

}  // namespace

void CTarReadPosition::setFiles(const QStringList& files) {
    m_aFiles.clear();
    m_nTotal = 0;
    for (const QString& path : files) {
        File file;
        // The links in /proc hold absolute paths, so a relative one would never match.
        file.m_aPath = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        file.m_nBefore = m_nTotal;
        m_aFiles.append(file);
        // Volumes of 100 and 50 bytes get m_nBefore 0 and 100; offset 20 in the second is position
        // 120 of 150. A negative size would wrap to a huge unsigned number, hence the floor of 0.
        m_nTotal += quint64(std::max<qint64>(QFileInfo(path).size(), 0));
    }
}

bool CTarReadPosition::read(qint64 pid, quint64& position) {
    if (pid <= 0 || m_aFiles.isEmpty())
        return false;
    return readProcess(pid, position, 0);
}

bool CTarReadPosition::readProcess(qint64 pid, quint64& position, int depth) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/fd", static_cast<long long>(pid));
    if (DIR* fds = ::opendir(path)) {
        char link[4096];
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            // Room for any name the folder may hold (they are numbers).
            char fdPath[64 + sizeof entry->d_name];
            std::snprintf(fdPath, sizeof fdPath, "/proc/%lld/fd/%s", static_cast<long long>(pid), entry->d_name);
            const ssize_t length = ::readlink(fdPath, link, sizeof link);
            // readlink adds no NUL and cuts silently, so a full buffer may hold a cut-off path.
            if (length <= 0 || length >= ssize_t(sizeof link))
                continue;
            for (const File& file : std::as_const(m_aFiles)) {
                if (file.m_aPath.size() != length || std::memcmp(file.m_aPath.constData(), link, size_t(length)) != 0)
                    continue;
                std::snprintf(fdPath, sizeof fdPath, "/proc/%lld/fdinfo/%s", static_cast<long long>(pid),
                              entry->d_name);
                const QByteArray info = readProcFile(fdPath);
                // The first line: "pos:\t12345".
                if (!info.startsWith("pos:"))
                    break;
                bool ok = false;
                // For "pos:\t12345\n" the line break is at 10, so 6 characters are taken and
                // trimmed to "12345".
                const quint64 offset = info.mid(4, info.indexOf('\n') - 4).trimmed().toULongLong(&ok);
                if (!ok)
                    break;
                ::closedir(fds);
                position = file.m_nBefore + offset;
                return true;
            }
        }
        ::closedir(fds);
    }
    // The first process has depth 0, so its great-grandchildren are the last ones looked at.
    if (depth >= kMaxDepth)
        return false;
    std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/children", static_cast<long long>(pid),
                  static_cast<long long>(pid));
    const QByteArray children = readProcFile(path);
    for (const QByteArray& child : children.split(' ')) {
        bool ok = false;
        const qint64 childPid = child.trimmed().toLongLong(&ok);
        // A trailing blank or an empty list gives an empty piece, which fails the conversion and
        // is skipped.
        if (ok && childPid > 0 && readProcess(childPid, position, depth + 1))
            return true;
    }
    return false;
}

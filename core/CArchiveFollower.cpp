#include "core/CArchiveFollower.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CPath.h"

namespace {

constexpr qint64 kChunk = 4 << 20;
// Written bytes are handed to the disk once this many have gathered.
constexpr quint64 kWritebackStep = 16 << 20;
// How long the thread waits when it has caught up with the writer.
constexpr int kPollMs = 20;

}  // namespace

CArchiveFollower::CArchiveFollower(const QString& path) : m_aPath(QFile::encodeName(path)) {
    m_thread = std::thread([this] { follow(); });
}

CArchiveFollower::~CArchiveFollower() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool CArchiveFollower::waitFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bStop || m_bWriterDone; });
    return !m_bStop;
}

void CArchiveFollower::follow() {
    QByteArray buffer;
    quint64 handedToDisk = 0;
    for (;;) {
        // Whether the writer is done is taken before the read: a read that
        // finds nothing after the writer has closed the file is its end.
        bool writerDone = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                return;
            writerDone = m_bWriterDone;
        }
        if (m_nFd < 0) {
            m_nFd = ::open(m_aPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (m_nFd < 0) {
                if (writerDone || (errno != ENOENT && errno != EINTR)) {
                    m_bFailed = true;
                    return;
                }
                if (!waitFor(kPollMs))
                    return;
                continue;
            }
            buffer.resize(kChunk);
        }
        const ssize_t got = ::read(m_nFd, buffer.data(), size_t(kChunk));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_bFailed = true;
            return;
        }
        if (got > 0) {
            m_sha.add(buffer.constData(), got);
            const quint64 total = m_nRead.fetch_add(quint64(got)) + quint64(got);
            // The writer's pages go to the disk while it writes on: the
            // sync after the build then waits for the last ones only.
            if (total - handedToDisk >= kWritebackStep) {
                ::sync_file_range(m_nFd, off64_t(handedToDisk), off64_t(total - handedToDisk), SYNC_FILE_RANGE_WRITE);
                handedToDisk = total;
            }
            continue;
        }
        if (writerDone)
            return;
        if (!waitFor(kPollMs))
            return;
    }
}

CArchiveSeal CArchiveFollower::finish(const QString& finalPath) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWriterDone = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    CArchiveSeal seal;
    if (m_bFailed || m_nFd < 0)
        return seal;
    struct stat followed {};
    struct stat atEnd {};
    if (::fstat(m_nFd, &followed) != 0 || ::stat(QFile::encodeName(finalPath).constData(), &atEnd) != 0 ||
        followed.st_dev != atEnd.st_dev || followed.st_ino != atEnd.st_ino || quint64(atEnd.st_size) != m_nRead.load())
        return seal;
    seal.m_sFile = CPath::lastComponent(finalPath);
    seal.m_nSize = m_nRead.load();
    seal.m_aDigest = m_sha.finish();
    if (seal.m_aDigest.size() != CArchiveSeal::kDigestBytes)
        return CArchiveSeal();
    return seal;
}

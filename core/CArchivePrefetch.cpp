/*
 * Runs one background thread that hashes a list of files and hands each result over once. start
 * enters the paths in a map, the thread fills the entries in turn, and take waits for its own
 * entry, removes it and compares the file on disk with the one that was hashed. The mutex guards
 * the map, the condition variable announces finished entries, and an atomic flag ends the hashing
 * early. One instance serves the whole process.
 */
#include "core/CArchivePrefetch.h"

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/CArchiveSeal.h"

namespace {

// What identifies the bytes of a file without reading them: a write
// changes the change time, whatever it does to the modification time.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Identity of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct Answer {
    bool done = false;
    bool valid = false;
    Identity identity;
    quint64 size = 0;
    QByteArray digest;
};

class Prefetcher {
public:
    ~Prefetcher() { clear(); }

    void start(const QStringList& paths) {
        // The old thread has to be joined before m_bStop is reset, or it would carry on. Assigning
        // to a thread that is still joinable would also end the program.
        clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QString& path : paths)
            m_answers[path];
        m_bStop = false;
        m_thread = std::thread([this, paths] { run(paths); });
    }

    bool take(const QString& path, quint64& size, QByteArray& digest) {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto found = m_answers.find(path);
        if (found == m_answers.end())
            return false;
        m_done.wait(lock, [&] { return found->second.done; });
        const Answer answer = found->second;
        m_answers.erase(found);
        // The answer is copied and its entry erased by now, so the worker need not wait while the
        // file is looked up.
        lock.unlock();
        struct stat info {};
        if (!answer.valid || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
            !(Identity::of(info) == answer.identity))
            return false;
        size = answer.size;
        digest = answer.digest;
        return true;
    }

    // Joins before taking the mutex: run needs it to store its current answer, and holding it here
    // would deadlock. A hash in progress gives up before its next read.
    void clear() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.clear();
    }

private:
    void run(const QStringList& paths) {
        for (const QString& path : paths) {
            // After a stop, hash returns at once without a result, but the entry is still set
            // done, so that a caller waiting in take wakes up.
            Answer answer = hash(path);
            answer.done = true;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto found = m_answers.find(path);
                if (found != m_answers.end())
                    found->second = answer;
            }
            m_done.notify_all();
        }
    }

    Answer hash(const QString& path) {
        Answer answer;
        if (m_bStop)
            return answer;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return answer;
        struct stat before {
        }, after{};
        if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
            CSha256::ofDescriptor(fd, answer.size, answer.digest, &m_bStop) && ::fstat(fd, &after) == 0) {
            answer.identity = Identity::of(before);
            // The two fstat calls catch a write during the read. The stat by path in take catches
            // a later write, or another file put in this one's place.
            answer.valid = Identity::of(after) == answer.identity && answer.size == quint64(before.st_size);
        }
        ::close(fd);
        return answer;
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::map<QString, Answer> m_answers;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

Prefetcher& prefetcher() {
    // Built at the first call and destroyed at exit, where the destructor joins the thread.
    static Prefetcher instance;
    return instance;
}

}  // namespace

namespace CArchivePrefetch {

void start(const QStringList& paths) {
    prefetcher().start(paths);
}

bool take(const QString& path, quint64& size, QByteArray& digest) {
    return prefetcher().take(path, size, digest);
}

void clear() {
    prefetcher().clear();
}

}  // namespace CArchivePrefetch

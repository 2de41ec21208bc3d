#pragma once
// Follows an archive while another process writes it from its first byte to
// its last (a build's tar, or the compressor tar writes through): a thread
// reads what has been written so far, hashes it and asks the system to
// start writing it to the disk. Once the writer has closed the file, its
// seal and its sync only cost the part written last, instead of a second
// read of the whole archive after tar has ended. Only for a file that is
// written in order and never rewritten, as a single-volume archive is.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/CArchiveSeal.h"

class CArchiveFollower {
public:
    // Starts following the file at path; it may not be there yet.
    explicit CArchiveFollower(const QString& path);
    // Stops following (a build that failed or was cancelled).
    ~CArchiveFollower();
    CArchiveFollower(const CArchiveFollower&) = delete;
    CArchiveFollower& operator=(const CArchiveFollower&) = delete;

    // Once the writer has closed the file: reads the rest and answers the
    // seal of the file at finalPath (the followed file, renamed or not).
    // The seal is invalid when finalPath is another file than the one read
    // (another device or inode) or holds another number of bytes, and when
    // the file could not be read: the caller then seals it by reading it.
    CArchiveSeal finish(const QString& finalPath);
    // Bytes hashed so far (for tests).
    quint64 bytesRead() const { return m_nRead.load(); }

private:
    void follow();
    bool waitFor(int milliseconds);

    QByteArray m_aPath;
    int m_nFd = -1;
    CSha256 m_sha;
    std::atomic<quint64> m_nRead{0};
    bool m_bFailed = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bWriterDone = false;
    bool m_bStop = false;
    std::thread m_thread;
};

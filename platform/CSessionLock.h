#pragma once
// A lock held by one process of a user session (one user and HOME) at a
// time: an open file description lock on a file in the user's runtime
// folder (XDG_RUNTIME_DIR, else the temporary folder), which the kernel
// drops when the holder ends however it ends. The application holds one so
// that it runs once per session, the login agent another of its own.
#include <QString>

class CSessionLock {
public:
    // name tells the locks of a session apart ("" for the application's).
    explicit CSessionLock(const QString& name = QString());
    ~CSessionLock();
    CSessionLock(const CSessionLock&) = delete;
    CSessionLock& operator=(const CSessionLock&) = delete;

    // Takes the lock; false when another process holds it (or the file
    // cannot be opened). Taking it again while held is true.
    bool claim();
    void release();
    bool isClaimed() const { return m_nFd >= 0; }
    // Whether some process of the session holds the lock of that name.
    static bool isHeld(const QString& name = QString());

    // The lock file, and the session's name for other files beside it.
    static QString lockPath(const QString& name = QString());
    static QString sessionFilePath(const QString& suffix);

private:
    QString m_sName;
    int m_nFd = -1;
};

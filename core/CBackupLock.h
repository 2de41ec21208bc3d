#pragma once
// One task per backup across processes. A build, restore, listing or burn of
// a backup holds the backup's lock: an advisory lock (an open file
// description lock, fcntl) on
// "<application support>/Locks/<name>.lock", which holds the holder's
// process id. The kernel drops the lock when its process ends, however it
// ends, so a lock left by a killed process never blocks: the next program
// takes it over. Within one process the lock is counted: taking a lock the
// process already holds succeeds at once, and it is let go when the last
// holder releases it. Names are compared without regard to letter case.
//
// Beside the lock, "<name>.saved" names the program that last saved the
// backup's info file, so that a program finding the file changed under it
// can say who changed it.
#include <QString>

class CBackupLock {
public:
    // Takes the backup's lock. False when another live process holds it
    // (its process id in holder, 0 when it could not be read) or the lock
    // file cannot be made: then failure receives why, with the system's
    // error and the path ("The lock of backup ... cannot be made: ..."),
    // and holder is 0; failure is emptied when the lock is only busy.
    static bool acquire(const QString& name, qint64* holder = nullptr, QString* failure = nullptr);
    // Lets go of one hold of this process; the lock is free when the last
    // hold is gone.
    static void release(const QString& name);
    // Whether this process holds the backup's lock.
    static bool isHeldHere(const QString& name);
    // The process that holds the backup's lock, when it is another process
    // than this one; 0 when the lock is free or held here.
    static qint64 otherHolder(const QString& name);
    // "Backup "NAME" is busy in another program (process N)".
    static QString busyText(const QString& name, qint64 holder);
    static QString locksPath();
    static QString lockPath(const QString& name);

    // Records this program (its name and process id) as the last saver of
    // the backup; lastSaver answers "kastell (process 123)" or none.
    static void noteSaved(const QString& name);
    static QString lastSaver(const QString& name);
};

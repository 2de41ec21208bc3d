#pragma once
// What the backup model needs of the program it runs in: the preferences it
// reads, the receiver of its status lines, the per-user folders, the
// presence checks that may ask the user, and the queue that goes on when a
// backup's tasks end. The registry implements it and installs its one
// instance when it is made; the model reaches it through host() and never
// the registry itself. Everything runs on the main thread.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/CObjPointer.h"

class CBackup;
class IMainWndStatus;

class IBackupHost {
public:
    // Answers of the presence checks: present (at once or after the user's
    // "Retry"/"Continue"), missing (no dialog allowed, "Skip", or a path that
    // names no volume), or the user gave up ("Abort"/"Cancel").
    enum Presence { presencePresent = 0, presenceMissing = 1, presenceAborted = 2 };

    virtual ~IBackupHost() = default;

    // The installed host. Calling it before one is installed is a
    // programming error: the process stops with a message.
    static IBackupHost& host();
    // Installs host (null: none); the host outlives every backup.
    static void install(IBackupHost* host);

    // Preferences.
    // 0 builds trace nothing of tar's output, 1 builds trace it, 2 every task does.
    virtual int logDetailsLevel() const = 0;
    // 1 binary info files, 0 XML property lists.
    virtual int backupInfoFormat() const = 0;
    // Bundles are stored and shown as folders, not as single items.
    virtual bool resolveBundlesAsDir() const = 0;
    // Builds write the backup's folder, archives and info file for the owner alone.
    virtual bool privateBackups() const = 0;

    // Where status and log lines go; null where nobody listens.
    virtual IMainWndStatus* statusReceiver() const = 0;

    // Per-user folders.
    virtual QString appSupportPath() const = 0;
    virtual QString backupsPath() const = 0;
    virtual QString tmpFolderPath() const = 0;
    // Creates the per-user folders that are missing.
    virtual void checkCreateAppSupportPath() const = 0;
    // Creates the missing folders of path from component firstIndex on,
    // never a volume's own folder or anything above it.
    virtual void createPathFolders(const QString& path, int firstIndex) const = 0;
    // Mount paths of the removable media.
    virtual QStringList removableMediaPaths() const = 0;

    // Presence checks (see Presence); interactive allows asking the user.
    virtual int checkFileExisting(const QString& path, bool interactive) = 0;
    virtual int checkIfVolumeMounted(const QString& path, bool interactive) = 0;
    // The name of the volume path lies on; none when it names no volume.
    virtual QString volumeName(const QString& path) const = 0;

    // The open backups of the program.
    virtual const std::vector<CObjPointer<CBackup>>& openBackups() const = 0;
    // The last task of a backup has ended: the queue starts the next backup.
    virtual void taskEnded() = 0;
    // Stops every backup's tasks and empties the queue.
    virtual void stopAllTasks() = 0;

private:
    static inline IBackupHost* s_pHost = nullptr;
};

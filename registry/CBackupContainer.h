#pragma once
// The one registry of the process: the open backups, kept sorted by name
// (ignoring case) and uniquely named, the application preferences (the
// CPreferences it derives from), the state of the task queue, and the
// per-user folders of the system. Exactly one instance exists,
// m_globalBackupContainer; everything reaches it there.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/CBackup.h"
#include "core/CObjPointer.h"
#include "core/IBackupHost.h"
#include "registry/CDamagedInfoFile.h"
#include "registry/CPreferences.h"

class IMainWndStatus;

class CBackupContainer : public CPreferences {
public:
    CBackupContainer();
    ~CBackupContainer();
    CBackupContainer(const CBackupContainer&) = delete;
    CBackupContainer& operator=(const CBackupContainer&) = delete;

    static CBackupContainer m_globalBackupContainer;

    // Registry. A new backup takes the given name, or the name followed by
    // the first number that makes it free: a name is free when no backup
    // of the registry and no info file of the backups folder (readable or
    // not) has it, ignoring case.
    CObjPointer<CBackup> addNewBackup(const QString& name);
    // Whether a backup of the registry or an info file of the backups
    // folder has the name (ignoring case).
    bool isNameTaken(const QString& name) const;
    void removeBackup(const CObjPointer<CBackup>& backup);
    void removeBackupAt(qsizetype index);
    void removeAllBackups();
    CObjPointer<CBackup> findBackup(const QString& name) const;
    // Renames the backup and moves its folder in the location (where its
    // archives are) with it, renaming the info file kept there. False when
    // the name is taken or not a name, and, with the reason in whyNot and on
    // the status line, when the folder cannot go with it (its volume is not
    // mounted, a folder of the new name is there, its archives are on
    // burned discs, a task of the backup runs).
    bool renameBackup(const CObjPointer<CBackup>& backup, const QString& newName, QString* whyNot = nullptr);
    void sortBackups();
    void makeSingleSelection(const CObjPointer<CBackup>& backup);
    CObjPointer<CBackup> findFirstSelected() const;
    void closeSelectedBackups();
    void revertSelectedBackups();
    void saveSelectedBackups();
    // Saves every modified backup; false when a save failed (reported, and
    // the backup stays modified).
    bool saveAllBackups();
    bool isAnySelectedBackupsModified() const;
    bool isAnyBackupsModified() const;
    // Fills the registry from the info files of the backups folder. Those
    // that do not load are listed in damagedInfoFiles().
    void loadRecentBackups();
    // The info files of the backups folder that did not load at the last
    // loadRecentBackups, loadRecentBackupDefinitions or
    // reloadChangedBackups, in the order of their names: what the backups
    // list shows greyed, with the reason, offering the import of the copy
    // beside the archives (importBackup of m_sCopyBesideArchives).
    const std::vector<CDamagedInfoFile>& damagedInfoFiles() const { return m_aDamagedInfoFiles; }
    // The damaged info file of that backup name (ignoring case), or null.
    const CDamagedInfoFile* findDamagedInfoFile(const QString& name) const;
    // Why the backups folder could not be read at the last load ("The
    // backups folder ... is not a folder."), empty when it could.
    const QString& backupsFolderProblem() const { return m_sBackupsFolderProblem; }
    // The login agent's variant: no folders created, nothing reported, and
    // only scheduled backups are kept.
    void loadRecentScheduledBackups();
    // Every backup's definition alone (as the agent reads it: no item tree,
    // no disk scan, retention or listing), for what only names, methods,
    // places and schedules: fast whatever the number of items.
    void loadRecentBackupDefinitions();
    // The definition alone of the backup of that name (ignoring case), read
    // from its binary info file in the backups folder and kept out of the
    // registry; null when there is none, or only an XML one (read whole).
    CObjPointer<CBackup> peekDefinition(const QString& name) const;
    // Another program changed the backups folder: each backup whose info
    // file it saved and that has nothing of its own to save here is loaded
    // again in place (CBackup::reloadIfChangedOnDisk), and a backup is added
    // for each info file of a name the registry lacks. Answers how many
    // backups were loaded or added.
    int reloadChangedBackups();
    // Opens an info file as the backups list and `kastell import` do: a new
    // backup named after the file (control characters cleaned, made unique)
    // loads it and keeps that unique name whatever name the file carries,
    // so two files of one backup give two backups; a backup that records no
    // archive takes the archives found in its folder and lists them. The
    // file of a backup whose info file in the backups folder is damaged
    // takes that backup's place and name: the damaged file is kept beside
    // as "NAME.bif.damaged" and the log says so. Null, with nothing added,
    // when the file is not an info file or cannot be read.
    CObjPointer<CBackup> importBackup(const QString& path);
    // After a rename: writes the backup's info file in the backups folder
    // under its new name and removes the files of oldName. False, with
    // the files untouched, when the new file cannot be written.
    bool renameInfoFile(const CObjPointer<CBackup>& backup, const QString& oldName);
    static QString getBackupNameFromPath(const QString& path);
    static bool matchFileAsBIF(const QString& path);

    // Setters on every selected backup.
    void setLocationDevice4Selected(const QString& deviceName, CBDeviceType type);
    void setDestPath4Selected(const QString& path);
    void setBackupMethod4Selected(CBMethodType method, bool refresh);
    void setCompressed4Selected(bool on);
    // none, gzip or zstd; a compressed choice also needs the size limit off
    // (tar does not split compressed archives), which the caller sets.
    void setCompression4Selected(CBCompressionType compression);
    void setSizeLimit4Selected(quint64 limit);
    void setExcludeInvisible4Selected(bool on);
    void setExcludeFinderData4Selected(bool on);
    void setExcludeApplications4Selected(bool on);
    void setExcludeAliases4Selected(bool on);
    void setExcludeByPattern4Selected(bool on);
    void setExcludePattern4Selected(const QString& pattern);
    void setScheduled4Selected(bool on);
    void setScheduleIntervalType4Selected(CBSchedIntervalType type);
    void setScheduleTimeHH4Selected(qint16 value);
    void setScheduleTimeMM4Selected(qint16 value);
    void setScheduleWeekDay4Selected(qint16 value);
    void setScheduleMonthDay4Selected(qint16 value);
    void setBuildWhenConnected4Selected(bool on);
    void setConnectedBuildAge4Selected(qint32 seconds);
    // Applies the filters again to the whole item tree of every selected
    // backup (switching off what a filter now excludes), then has the
    // window reload the contents it shows.
    void applyFilters4Selected();

    // Task queue. The selected backups are built or restored one after
    // another: the next starts when the last tar task of the one before has
    // ended (CBackup::stopTar calls processNext). m_nProcessingMode: 0 idle,
    // 1 building, 2 restoring, 5 burning.
    void buildSelectedBackups(IMainWndStatus* window);
    // Restores into folder, or to the places of origin when folder is null;
    // files, when given, limits the restore to those entries (archive member
    // names and "-C" folder changes). Asks first when files may be replaced.
    void restoreSelectedBackups(IMainWndStatus* window, const QString& folder, const std::optional<QStringList>& files);
    void setRestoreToFolder(const QString& folder);
    void setRestoreFiles(const std::optional<QStringList>& files);
    // Starts the next queued backup; a backup that does not start is
    // skipped at once.
    void processNext();
    // Stops every backup's tar tasks and empties the queue.
    void stopTar();
    // The queue's state back to idle in one statement: mode 0, the queue and
    // the burn list empty, no restore target or selection, not a scheduled
    // queue. Stops nothing (see stopTar).
    void resetTaskQueue();
    std::optional<QStringList> m_aRestoreFiles;

    // Burn job, registry side. The burn list (m_aBurnBackups) holds the disc
    // backups whose build started in the last build run; when a build run
    // ends with a non-empty list, processNext sets the mode to 5 and asks
    // the window to burn them (IMainWndStatus::burnDisc).
    //
    // addArchivesToDRFolder fills the source root of a burn job: when the
    // list is empty it is first filled with the selected backups that have
    // been built; then, in list order, each backup that has a last-built
    // date and whose archive folder exists is handed to addFolder with that
    // folder (the caller adds it to the disc layout).
    void addArchivesToDRFolder(const std::function<void(const CObjPointer<CBackup>&, const QString&)>& addFolder);
    // Ends a burn job. For each disc backup of the list its temporary build
    // folder is deleted; a backup whose archives were all burned (wasBurned)
    // then points at the burned disc and has no selected archive. Any other
    // disc backup keeps nothing that pointed at the lost archives (the files
    // the job set out to burn, filesToBurn, or else those of its build
    // folder): their names leave its archive set, an incremental backup
    // forgets which items are archived (the next build stores them again),
    // and its location is the burned disc only when it still records
    // archives burned earlier. Backups of other kinds only leave the list.
    // The list is emptied and the mode returns from 5 to 0.
    void clearBurnBackups(const std::function<bool(const CBackup&)>& wasBurned,
                          const std::function<QStringList(const CBackup&)>& filesToBurn = nullptr);
    // Where the backups of a burned disc point: "/Volumes/Backup Disc".
    static QString burnedDiscPath();
    // Whether path is a folder a disc backup's build made in the temporary
    // folder (the only kind of location the end of a burn job deletes).
    static bool isDiscBuildFolder(const QString& path);

    // Schedule: queues every backup due at now and starts the queue (the
    // window's 10-second tick); nothing while a queue or a tar task runs or
    // waits. A due backup whose volume is not mounted is not queued and
    // nobody is asked: it waits (one status line when it begins to wait).
    // Answers the number queued.
    int buildScheduledBackups(IMainWndStatus* window, const QDateTime& now = QDateTime::currentDateTime());
    // Volumes were mounted or unmounted (the window's mount notifications,
    // the mount watch of `kastell schedule`): the scheduled backups are
    // checked at once, so a due backup that waited for its volume is built
    // now. Answers the number queued.
    int volumesChanged();
    // The queue was filled by the schedule: its builds ask nothing.
    bool m_bScheduledQueue = false;
    // When a scheduled build of each backup (by case-folded name) ended
    // without its archive. Such a backup is not queued again at the next
    // ticks (one failure, one notice) but after an hour, or at once when
    // volumes were mounted or unmounted since (volumesChanged forgets these).
    QHash<QString, QDateTime> m_aScheduledFailures;
    static constexpr int kScheduledRetrySeconds = 3600;
    // Build when the drive is connected: the backups (by case-folded name)
    // whose location's volume was there at the last look, and those whose
    // volume has come since; the next schedule check builds those of them
    // that are due on connection (CBackup::isDueOnConnection). A backup
    // first seen with its volume there was not connected.
    QHash<QString, bool> m_aLocationPresent;
    QHash<QString, bool> m_aJustConnected;
    void noteConnectedLocations();
    // The login agent's question: is any backup of the registry due now (and
    // its volume mounted)?
    bool isHaveToBuildScheduledBackups(const QDateTime& now = QDateTime::currentDateTime()) const;

    // The login agent: its bundle inside the application's bundle (none when
    // the application's path is unknown); the XDG autostart entry that
    // starts it at login; and what the application does when it quits:
    // rewrite the agent's login item (added when "UseAgent" is on, removed
    // otherwise, other items untouched) and launch the agent, unless that
    // agent runs already (one per user). True when the agent was launched.
    QString getAgentPath() const;
    static QString getAutostartEntryPath();
    // The session lock (CSessionLock) the running login agent holds.
    static QString getAgentLockName();
    bool installAgentLoginItem();

    // Per-user folders, all below $HOME.
    static QString getAppSupportPath();
    static QString getBackupsPath();
    static QString getLogsPath();
    static QString getPreferencesPath();
    static QString getApplicationID();
    static QString getTmpFolderPath();
    // Creates the per-user folders that are missing; failures are not reported.
    static void checkCreateAppSupportPath();
    // Creates the missing folders of path, component by component, but only
    // from component firstIndex on ("/" is component 0). Below a mount root
    // ("/Volumes/<name>", "/media/<user>/<name>", "/run/media/<user>/<name>",
    // "/mnt/<name>") it never creates the volume's folder or anything above
    // it, and nothing at all while the volume is not mounted.
    static void createPathFolders(const QString& path, int firstIndex);
    static bool isHiddenByPath(const QString& path);
    static bool isPathBundle(const QString& path);
    // Mount paths of the removable media, in the order of the mount table.
    static QStringList getRemovableMediaPaths();

    // Presence checks. Answers: 0 present (at once or after the user's
    // "Retry"/"Continue"), 1 missing (no dialog allowed, "Skip", or a path
    // that names no volume), 2 the user gave up ("Abort"/"Cancel"). With a
    // dialog they ask until the answer is not "Retry"/"Continue".
    // The same answers as the model's host gives (IBackupHost::Presence).
    enum {
        presencePresent = IBackupHost::presencePresent,
        presenceMissing = IBackupHost::presenceMissing,
        presenceAborted = IBackupHost::presenceAborted
    };
    static int checkFileExisting(const QString& path, bool interactive);
    // The volume is the one of the path's mount root (see createPathFolders);
    // for other paths the first three components ("/", "Volumes", name).
    static int checkIfVolumeMounted(const QString& path, bool interactive);
    // The name of the volume that path lies on, as checkIfVolumeMounted
    // finds it; none when the path names no volume.
    static QString getVolumeName(const QString& path);

    static const char* m_sTempFolder;
    static const char* const* const m_aHiddenSystemPaths;  // CPath::kHiddenSystemPaths

    std::vector<CObjPointer<CBackup>> m_aBackups;
    int m_nProcessingMode = 0;
    std::vector<CObjPointer<CBackup>> m_aProcessQueue;
    std::vector<CObjPointer<CBackup>> m_aBurnBackups;
    // The backup the queue started last: the one whose outcome is reported
    // next. Not held (a backup closed while it works goes at once): compare
    // it, or take it through taskBackup(), which answers it only while it
    // is still open. Null before the first.
    const CBackup* m_pTaskBackup = nullptr;
    CObjPointer<CBackup> taskBackup() const;
    IMainWndStatus* m_pMainWnd = nullptr;
    QString m_sRestoreToFolder;
    std::FILE* m_pLogFile = nullptr;

    // Preferences and application identity. The preferences domain is the
    // application identifier (CPreferencesDomain). loadPreferences creates
    // the per-user folders, fills the preference fields (false when the
    // domain could not be read) and resolves the identity from the main
    // bundle, or from the bundle at bundlePath ("" for none).
    bool loadPreferences();
    bool loadPreferences(const QString& bundlePath);
    // The preference fields (the CPreferences part of the registry), and
    // all of them back at their defaults in one statement.
    CPreferences& preferences() { return *this; }
    const CPreferences& preferences() const { return *this; }
    void resetPreferences() { preferences() = CPreferences(); }
    // The login agent's variant: no folders, no identity; takes "AppFullPath".
    bool loadAgentPreferences();
    // Writes every preference (and "AppFullPath" when known); true when the
    // domain was written to disk.
    bool savePreferences();
    // Sets m_sAppFullPath and m_sTarTool from the bundle: the Info key
    // "VKTarTool", else "/usr/bin/gnutar", else the bundle's
    // Contents/MacOS/gnutar. Without a bundle only the path is cleared.
    void updateAppFullPath();
    void updateAppFullPath(const QString& bundlePath);
    void setTarTool(const QString& path);
    void setAppFullPath(const QString& path);
    // The program that tar work runs: m_sTarTool, or "/usr/bin/gnutar".
    QString getTarToolPath() const;
    // The start-up test of the tar tool: true when it is there or the user
    // chose "Continue" in the alert, false for "Exit".
    bool checkTarToolAtStartup();

    // Session log: one file per run, "log<YYYYMMDDhhmmss>.txt" in the logs
    // folder, opened by the first traced text. traceToLog writes the text as
    // it is (no line break added) while "CollectLogs" is on, and it reaches
    // the file at once.
    void openLog();
    void traceToLog(const char* text);
    void closeLog();
    static QString makeLogFilePath(const QDateTime& when);
    // "YYYY-MM-DD HH:MM:SS +HHMM" in local time.
    static QString formatLogDate(const QDateTime& when);
    // The log line of appendLog: "<date>: <text>" with time, else the text.
    static QString formatLogLine(const QString& text, bool withTime, const QDateTime& when);
    // Whether tar's output is traced into the log: a build's unless the
    // detail level is 0, every other operation's only at level 2.
    bool isTarOutputTraced(bool build) const;
    QString m_sLogFilePath;  // the open session log, "" when none

private:
    std::vector<CObjPointer<CBackup>>::iterator lowerBound(const CObjPointer<CBackup>& backup);
    // addNewBackup; avoidInfoFiles off for the backups that the info files
    // of the backups folder themselves bring.
    CObjPointer<CBackup> insertNewBackup(const QString& name, bool avoidInfoFiles);
    std::vector<CDamagedInfoFile> m_aDamagedInfoFiles;
    QString m_sBackupsFolderProblem;
    void noteDamagedInfoFile(const QString& name, const QString& path);
    void eraseEntry(std::vector<CObjPointer<CBackup>>::iterator entry);
    void dropEntry(const CObjPointer<CBackup>& backup);
    // Adds a backup for every info file of the backups folder and keeps it
    // when keep(backup, path) answers 1; 0 drops it, -1 drops it as
    // damaged (damagedInfoFiles). Answers the number kept.
    int loadBackupsFolder(const std::function<int(CBackup&, const QString&)>& keep);
    // The scheduled build that runs, and when it started: processNext notes
    // its failure when it ends without a new archive.
    void noteScheduledTaskEnded();
    CObjPointer<CBackup> m_pScheduledTask;
    QDateTime m_pScheduledTaskStart;
    template <class Fn>
    void forEachSelected(Fn fn);
    template <class T>
    void setPlainValue4Selected(T CBackup::*field, T value);
    void setFilterBit4Selected(quint32 bit, bool on);
};

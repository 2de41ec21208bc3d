#pragma once
// One backup: its name, where its archives are kept, how they are made,
// what is left out, when it is built on its own, which archives exist, and
// the item tree of what it saves (the backup is the tree's root container).
// Setters of the texts and of the last-built date mark the backup modified
// only when the value really changes (ignoring letter case).
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/CArchiveSeal.h"
#include "core/CBackupItem.h"
#include "core/CBackupItemsContainer.h"
#include "core/CInfoFileStamp.h"
#include "core/CObjPointer.h"
#include "engine/CArchiveCompression.h"
#include "engine/CBackupTaskDesc.h"
#include "engine/ITarTaskOwner.h"

class IBackup;
class IMainWndStatus;

enum CBDeviceType : qint32 {
    devStartupVolume = 0,
    devLocalVolume = 1,
    devDiscWriter = 2,
    devDiskImage = 3,
};

enum CBMethodType : qint32 {
    methodFull = 0,
    methodIncremental = 1,
    methodVersions = 2,
};

enum CBSchedIntervalType : qint32 {
    intervalDaily = 1,
    intervalWeekly = 2,
    intervalMonthly = 3,
};

class CBuildNameList;

class CArchiveFollower;

class CBackup : public CRefCounter, public CBackupItemsContainer, public ITarTaskOwner {
public:
    enum Filters : quint32 {
        filterInvisible = 0x01,
        filterFinderData = 0x02,
        filterApplications = 0x04,
        filterAliases = 0x08,
        filterPattern = 0x10,
    };

    explicit CBackup(const QString& name);
    ~CBackup() override;

    // A backup name is also a file and folder name and one line of a list:
    // it must not be empty, "." or "..", and must not hold "/" or a control
    // character (a line break, a tab, NUL and the others).
    static bool isValidName(const QString& name);
    // name with each run of control characters made one blank, and "/"
    // made "-", trimmed: the name an imported info file's name becomes.
    static QString cleanedName(const QString& name);

    void setName(const QString& name);
    void setDestPath(const QString& path);
    void setLocationDevice(const QString& deviceName, CBDeviceType type);
    void setSelectedArchive(const QString& name);
    void setExcludePattern(const QString& pattern);
    void setLastBuiltDate(const QDateTime& date);

    // The location; for a disc backup, first looks for a mounted disc that
    // holds the backup's folder when lookForDisc is set.
    QString getDestPath(bool lookForDisc);
    // The backup's folder: the location joined with the name. Creates it
    // (with missing parents) when asked and nothing is there.
    QString getAbsolutePathName(bool lookForDisc, bool createFolders);
    // Renaming: moves the backup's folder (location joined with the name)
    // to the new name's, and the info file in it to the new name's file
    // (their paths in movedInfoFiles). True when there is nothing to move
    // (no location, no folder yet); false, with the reason, when the folder
    // cannot be moved: its volume is not mounted, a folder of the new name
    // is there, the archives are on burned discs, a task of the backup runs.
    bool moveFolderForName(const QString& newName, QStringList& movedInfoFiles, QString& reason);
    // Whether the location lies on a volume that is not mounted.
    bool isLocationVolumeMissing() const;
    // Whether a build must wait for its archives' place: the location's
    // volume is not mounted, the backup's folder is gone while archives are
    // recorded in it (an unplugged disk's empty mount point, a deleted
    // folder), or the folder of the recorded archives lies on a volume that
    // is not mounted. why receives the log line that says so.
    bool isWaitingForArchiveFolder(QString* why = nullptr) const;
    // Whether path lies on a volume (below a mount root) that is not mounted.
    static bool isOnUnmountedVolume(const QString& path);
    // Whether the recorded archives were built in another folder than the
    // backup's folder now (its location was changed since).
    bool isArchivesFolderElsewhere() const;

    // Multi-volume archives need a short path: false (after an alert) when
    // the path has more UTF-8 bytes than limit.
    bool checkIfArchiveNameConformToMultiVol(const QString& archivePath, int limit);

    bool operator<(const CBackup& other) const;
    bool operator>(const CBackup& other) const;
    bool operator==(const CBackup& other) const;
    bool operator!=(const CBackup& other) const { return !(*this == other); }
    static bool lessFunc(const CObjPointer<CBackup>& a, const CObjPointer<CBackup>& b);

    // Disk scan. addItemFromDisk adds a top-level item for an absolute path
    // and classifies it (a duplicate name changes nothing); refreshFromDisk
    // refreshes every top-level item (CBackupItem::refreshFromDisk).
    void addItemFromDisk(const QString& path);
    void refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) override;

    // Archive set. An archive's file name is the method word ("full",
    // "incr", "vers"), the local time as 14 digits, "n" (where later
    // volumes get their number) and the extension of its compression
    // (".tgz", ".tar.zst", ".tar"). The list is sorted ignoring case, so
    // each method's names are in build order.
    static QString makeArchiveName(CBMethodType method, CBCompressionType compression, const QDateTime& when);
    // Whether name has the exact form of an archive (not a volume, not a
    // resource-fork companion).
    static bool isArchiveFileName(const QString& name);
    // The name for an archive made now; none for an unknown method.
    QString getNewArchiveName() const;
    // The new archive's path in the backup's folder; none without a name.
    QString getAbsoluteNewArchiveName(bool createFolders);
    static bool strLessFunc(const QString& a, const QString& b);
    void addArchName(const QString& name);
    void removeArchName(const QString& name);
    void removeAllArchNames();
    // Records a name that has the form of one of the backup's archives;
    // a full archive then retires the older ones.
    void addArchNameWithPattern(const QString& name);
    // Records every archive found in the backup's folder.
    void fillArchivesArray();
    // Retention: only the newest full archive is kept; older ones leave the
    // list and the folder with their volumes and resource-fork companions.
    // While the newest full archive ended with warnings (a file could not be
    // read), the last complete one before it stays as well (at most one),
    // until a build without warnings replaces it. Each archive kept that way
    // and each deletion is logged. Only names of the backup's folder are
    // deleted there. Nothing for a disc backup or a backup without location.
    void deleteOldFullArchives();
    // Retention at the moment it is safe: while this process knows archives
    // that its info file in the backups folder does not record yet (built
    // here since the last save, or being loaded over), nothing is deleted
    // and the retention waits for the next save (m_bRetentionPending).
    void retireOldFullArchives();
    // Records how the build of a recorded (or about to be recorded) archive
    // ended and that the chain's archives are in the backup's folder now.
    void noteBuiltArchive(const QString& name, bool withWarnings);
    bool isArchiveWithWarnings(const QString& name) const;
    // The text that names an archive by its kind and the local time of its
    // build ("Incremental, 16 Dec 2026 18:25"); the name itself when it is
    // not an archive's name.
    static QString archiveDisplayText(const QString& name);
    // Deletes the files of folder named prefix, optionally a volume number,
    // and an archive extension: one archive with all its volumes, nothing else.
    static void deleteFilesWithPrefix(const QString& folder, const QString& prefix);
    // Deletes an archive (a path) with all its volumes: what a tar task that
    // did not end whole left behind.
    static void deleteArchiveFiles(const QString& archive);

    // Dictionary form.
    void saveToDict(QVariantMap& dict) const override;
    void loadFromDict(const QVariantMap& dict) override;
    // The definition alone (up to the selected archive): what the login
    // agent reads.
    void loadDefinitionFromDict(const QVariantMap& dict);

    // Info files. save writes the info file in the backups folder; only a
    // save that worked clears the modified flag (a failed one is reported
    // and leaves the previous file as it was).
    QString makeBifFileName(const QString& folder) const;
    bool save();
    // save, by a copy of written, an info file of the backup just saved
    // elsewhere (beside the archives) that holds the same bytes.
    bool saveAsCopyOf(const QString& written);
    bool saveTo(const QString& path);
    bool saveToXMLFile(const QString& path);
    bool load(const QString& path, bool importing);
    // The agent's reader: the definition only, no refresh, retention or listing.
    bool loadDefinition(const QString& path);
    void reload();
    // Another program saved the backup since this process loaded or last
    // saved its info file in the backups folder (m_pInfoFileStamp): a file
    // of the backup's name appeared, changed or went.
    bool isInfoFileChangedOnDisk() const;
    // A digest of what a user changes in a backup: its options and, in the
    // item tree, the top-level items and the items switched on or off by
    // hand. Not what listings, disk scans and builds derive (sizes, dates,
    // archive names).
    QByteArray ownStateDigest() const;
    // Whether this process changed the backup (own state) since it loaded
    // or saved its info file, beyond what listings and scans derive.
    bool hasOwnChanges() const;
    // Loads the info file again when another program changed it and this
    // process has nothing of its own to save and no task of the backup runs
    // (the selected archive is kept when it is still recorded). True when
    // it was loaded again.
    bool reloadIfChangedOnDisk();
    // What save does when the info file changed on disk since this process
    // read it: keepMine writes this process's backup, after taking in the
    // archives the other program recorded that are still in the backup's
    // folder; takeSaved loads the saved file and adds the archives built
    // here since the last save (with the last-built date) before writing.
    // changedBy names the program that saved it ("kastell (process 12)"),
    // empty when unknown. Without a handler (the default) it keeps mine.
    enum SaveConflictAnswer { keepMine = 0, takeSaved = 1 };
    using SaveConflictHandler = SaveConflictAnswer (*)(CBackup& backup, const QString& changedBy);
    static SaveConflictHandler m_pSaveConflictHandler;
    void resolveSaveConflict();
    // load(path, false) for a backup the window may show: the window lets
    // go of the tree before it is replaced and shows the new one; the
    // selected archive is kept when it is still recorded.
    bool loadInPlace(const QString& path);
    CInfoFileStamp m_pInfoFileStamp;
    // Archives this process built since the backup was loaded or saved.
    QStringList m_aBuiltSinceSave;
    // What waits for both info files to record the newest archives: the
    // retention, and the notes of archives being recorded (see
    // commitNewArchive). afterInfoFilesSaved runs it once the info file in
    // the backups folder is saved, unless the one beside the archives could
    // not be written at the last build (it would still name what retention
    // deletes: the older archives are kept until a build writes it).
    bool m_bRetentionPending = false;
    bool m_bBesideInfoStale = false;
    QStringList m_aRecordingNotes;
    void afterInfoFilesSaved();
    void close();
    void delSameAltFormatBif();
    // Why the info file at path cannot be loaded ("it is cut off or
    // damaged", the reader's message...); empty when it loads.
    static QString infoFileDamage(const QString& path);
    // The info file kept beside the archives (in either form), when it
    // exists; none otherwise.
    QString infoFileBesideArchives() const;
    // After a load from the backups folder: when the copy beside the
    // archives records a later build than the file loaded (a build ended
    // before both were saved), that copy is loaded, saved in the backups
    // folder, and the log says so. True when it was taken. loaded: the
    // stamp of the file loaded, taken by the load.
    bool takeNewerCopyBesideArchives(const QString& loadedPath, const CInfoFileStamp& loaded);
    static bool isBinaryInfoPath(const QString& path);

    // Binary form: block 1, then the top-level items.
    void serialize(CUDArch& ar) override;
    // Block 1 alone: what the login agent reads.
    void serializeDefinition(CUDArch& ar);
    bool saveToBinaryFile(const QString& path);
    bool loadFromBinaryFile(const QString& path, bool definitionOnly);

    // Refresh of the top-level items from disk after a load (disk scan).
    void refreshTopLevelItemsFromDisk();
    // Lists into the tree what the backup's archive choice covers: the
    // selected archive (cleared when it is gone), else the newest of the
    // method, or for an incremental backup every incremental archive. The
    // in-archive flags are cleared first.
    void refreshFromSelectedArchive();

    // Tar log (onflyTarLogProcessing, with the tar operations below): a
    // build or a listing records each member in the tree, adding the
    // folders and items it lacks (never a top-level item); a restore gives
    // restored files their creator and type codes; the resource-fork tasks
    // move staged forks. resetTarLogState forgets what the parser learnt
    // from the previous task's lines (the width tar pads its time stamps
    // to); beginTarTask, which the driver calls when a task starts, does
    // that and, for an extraction, forgets which files the extraction
    // before restored (their forks follow in the resource-fork task).
    void resetTarLogState();
    void beginTarTask(CBackupTaskDesc::TaskOperation operation) override;

    // Schedule: whether the backup is due at now (local day of the month,
    // weekday with 0 for Sunday, hour and minute of now).
    bool isTimeToBackup(const QDateTime& now, int monthDay, int weekDay, int hour, int minute) const;
    // The parts of now in local time that the rule takes.
    static bool splitScheduleDate(const QDateTime& now, int& weekDay, int& monthDay, int& hour, int& minute);

    static int m_nSortOrder;

    QString m_sName;
    CBDeviceType m_nDeviceType = devStartupVolume;
    QString m_sDeviceName;
    QString m_sDestPath;
    CBMethodType m_nMethod = methodFull;
    // Archives are compressed (the info files' "UseCompression" flag, which
    // readers of earlier versions know as gzip), with m_nCompressor: gzip
    // or zstd. compressionType() is the choice as a whole.
    bool m_bCompression = true;
    CBCompressionType m_nCompressor = compressionGzip;
    CBCompressionType compressionType() const { return m_bCompression ? m_nCompressor : compressionNone; }
    // Stores a choice (none, gzip, zstd); the caller marks the backup
    // modified when it returns true (the choice changed).
    bool setCompressionType(CBCompressionType compression);
    quint64 m_nSizeLimit = 0;
    // Hidden files are kept by default: on Linux they hold the settings and
    // mail of the user's programs. The standard caches are switched off as
    // items instead (addItemFromDisk).
    quint32 m_nFilters = filterFinderData;
    QString m_sExcludePattern;
    bool m_bScheduled = false;
    CBSchedIntervalType m_nIntervalType = intervalWeekly;
    qint16 m_nTimeHH = 18;
    qint16 m_nTimeMM = 30;
    qint16 m_nWeekDay = 5;
    qint16 m_nMonthDay = 1;
    // Built also when the drive of its location (removable, or a network
    // share) is connected and its last build is older than this many
    // seconds (a day by default).
    bool m_bBuildWhenConnected = false;
    static constexpr qint32 kDefaultConnectedBuildAge = 86400;  // a day
    qint32 m_nConnectedBuildAge = kDefaultConnectedBuildAge;
    // Whether a connection of its drive now makes it due.
    bool isDueOnConnection(const QDateTime& now) const;
    QDateTime m_pLastBuiltDate;
    std::vector<QString> m_aArchiveNames;
    // The recorded archives whose build completed with warnings or errors
    // (retention keeps the complete archive before such a full archive).
    QStringList m_aWarnedArchives;
    // The folder the recorded archives were built in (the backup's folder at
    // their build); none when not known (info files of earlier versions).
    QString m_sArchivesFolder;
    QString m_sSelectedArchive;
    bool m_bSelected = false;
    bool m_bModified = true;
    // Due by its schedule but its volume is not mounted: the backup waits
    // (said once) until the volume is back. Not saved.
    bool m_bWaitingForVolume = false;

    // --- Tar operations ---------------------------------------------------
    // Every tar task of the backup runs through its driver, made with the
    // backup and released with it. m_nTarRunning counts the tar operations
    // in progress in the whole process: while it is not 0 no build starts.
    IBackup* m_pIBackup = nullptr;
    static int m_nTarRunning;
    // m_nTarRunning - 1, never below 0.
    static void decreaseTarRunning();
    // Whether any tar operation is counted, or any backup of the registry
    // has a tar task running or queued. The count alone can reach 0 while
    // a driver still holds queued tasks (the later archives of a restore or
    // a listing): no build may start before they have run.
    static bool isAnyTarTaskPending();

    // The end of a tar task of this backup (called by the driver, and with
    // (true, true, none, opNone, false) by the registry to stop everything):
    // runs the completion step of the finished task, deletes the temporary
    // files after the last task, reports "Terminated" for a stopped task and
    // hands control back to the registry's queue.
    void stopTar(bool last, bool stopDriver, const QString& archive, CBackupTaskDesc::TaskOperation operation,
                 bool failed) override;

    // The rest of what the driver asks of its backup (ITarTaskOwner): the
    // hold that keeps it alive in a callback, the broken-archive flag and
    // the deletion of a cut-off archive, the volume prompt (the host's
    // presence check; giving up stops every task), and the log.
    bool holdTaskOwner() override;
    void releaseTaskOwner() override;
    bool isTarArchiveBroken() const override { return m_bTarArchiveBroken; }
    void discardArchive(const QString& archive) override { deleteArchiveFiles(archive); }
    int checkVolumePresent(const QString& path, bool interactive) override;
    void stopAllTasks() override;
    void traceTarOutput(const QString& text) override;

    // Where the driver hands complete lines of tar's output: consumes up to
    // count lines from the front of log; false when any of them was a tar
    // diagnostic or failed to parse.
    bool onflyTarLogProcessing(QStringList& log, qsizetype count, bool logDiagnostics,
                               CBackupTaskDesc::TaskOperation operation) override;

    // The operations the registry's queue starts. build answers whether its
    // tar task started; when it did not, the status line says why (nothing
    // is said while another task is pending or without a driver).
    virtual bool build(bool askForLocation);
    // Restore: extracts the archives the method needs (the selected one, or
    // the newest of the method; for an incremental backup every incremental
    // archive, oldest first) into folder, or to the places of origin when
    // folder is empty; files, when given, limits the restore to those list
    // entries (member names and "-C" folder changes). Returns the number of
    // archive restores started (0: no task started).
    virtual int restoreFromSelectedArchive(const QString& folder, const std::optional<QStringList>& files);
    int restoreArchivesOfMethod(const QString& folder, const std::optional<QStringList>& files);
    // The names of the archives restoreFromSelectedArchive extracts, in its
    // order (an "as of" restore aside): the selected archive, else the
    // newest of the method, or every incremental archive.
    QStringList archivesToRestore() const;
    // Queues the extraction of one archive, after asking for the archive
    // when it is missing. -1 when the user chose "Abort" (everything is
    // stopped), else the number of names in the list file (0: nothing
    // queued).
    int restore(const QString& archive, const QString& folder, const std::optional<QStringList>& files);

    // --- Seals ---
    // Each recorded archive's seals (CArchiveSeal), by archive name: taken
    // when the build wrote the files, kept in the info files, and written
    // beside the archives as a checksum file that "sha256sum -c" reads, so
    // that a backup folder can be checked without this program.
    QMap<QString, CArchiveSeals> m_aArchiveSeals;
    static constexpr const char* kChecksumFileName = "SHA256SUMS";
    // Members the running build's tar has reported (its verbose lines).
    qint64 m_nBuildMembers = 0;
    // Seals every file of the new archive (all its volumes) right after tar
    // closed them, before the archive is recorded.
    void sealNewArchive(const QString& archive);
    // Adds the seal of the resource-fork companion of archive (the main
    // archive's path or the companion's) to the archive's seals, saves the info file beside the archives and rewrites
    // the checksum file.
    void sealRsrcForkArchive(const QString& archive);
    // Rewrites the checksum file in the backup's folder from the seals of
    // the recorded archives (atomically; removed when none is sealed).
    // Called whenever the recorded archives change: at the end of a build,
    // after retention deleted archives, after a rename. False when it could
    // not be written.
    bool writeChecksumFile();
    // The seals of a recorded archive, or null when it has none.
    const CArchiveSeals* archiveSeals(const QString& archiveName) const;
    // The files of an archive in folder: the archive and its volumes, in
    // volume order (what is there now).
    static QStringList archiveVolumeFiles(const QString& folder, const QString& archiveName);
    // Compares every sealed file of the archive at path with its seal;
    // detail says what differs. True when the archive has no seals.
    bool archiveMatchesSeals(const QString& archive, QString* detail) const;
    // What the user is told of an archive that is not the one written at
    // its build; with detail, what differs after it in parentheses.
    static QString damagedArchiveText(const QString& archiveName, const QString& detail = QString());
    // Before a restore writes anything: false, after reporting the damage
    // (status line, log, a critical alert), when a file of the archive is
    // not the one written at the build.
    bool checkArchiveBeforeRestore(const QString& archive);
    // A restore of chosen members never writes through a link: the
    // selection without the members whose parent folders in the target
    // (the restore-to folder, or each "-C" folder) are a symbolic link or
    // not a folder; refused gets a line for each member left out.
    static QStringList withoutMembersBehindLinks(const QStringList& files, const QString& folder, QStringList& refused);
    // Members the last restore left out (see withoutMembersBehindLinks).
    int m_nRefusedMembers = 0;

    // Archive listing: refreshFromTar queues one listing of archive into
    // the tree (the parser marks the members, adding the items the tree
    // lacks); a missing archive is reported.
    void refreshFromTar(const QString& archive);

    // --- Build ---
    // build refreshes the tree from disk, writes the list file and the
    // exclude list (which begins with "/private/tmp"), names the new archive
    // and queues one build task; postBuildProcessing records the archive
    // and saves the info file next to it (and, once, in the backups folder).
    // chooseDestPath asks the user for the location folder.
    int collectExcludedItemsToStream(std::FILE* stream, bool incremental, bool recursive,
                                     QStringList* unlisted = nullptr) override;
    void chooseDestPath();
    // The volume length (1024-byte units) tar gets for a size limit, with
    // the room of an info file of infoFileBytes kept free.
    static quint64 buildVolumeLength(quint64 sizeLimit, qint64 infoFileBytes);
    // The clock that stamps new archive names; null for the current time.
    static QDateTime (*m_pArchiveClock)();
    // The name prefix of the folder a disc backup is built into, in the
    // registry's temporary folder; the burn job deletes it when it ends.
    static constexpr const char* kDiscBuildFolderPrefix = "vk-disc-";

    // Completion steps of the finished tasks (see stopTar). The build and
    // restore steps answer false when they queued a resource-fork task,
    // which still needs the temporary files. The end of a build keeps one
    // complete, recorded set of archives at every instant: the new archive
    // is on disk under its own name before anything records it, both info
    // files record it before retention deletes anything.
    bool postBuildProcessing(IMainWndStatus* window, const QString& archive, bool failed);

    // tar writes a new archive, every volume of it, under a temporary name
    // in the backup's folder: kBuildTmpPrefix, the process id, "-", then the
    // archive's own name (volumes take their number at its "n" as usual).
    // A build killed halfway leaves only such names, which no listing takes
    // for an archive.
    static constexpr const char* kBuildTmpPrefix = ".vk-build-";
    static QString temporaryArchivePath(const QString& archive);
    // The archive a temporary path stands for; any other path is its own.
    static QString finalArchivePath(const QString& path);
    // Gives the archive tar finished at temporary (every volume) its own
    // name: the volumes are synced to disk, a note that the archive is
    // being recorded is made beside them, they are renamed, the folder is
    // synced. The note (its path in m_aRecordingNotes) goes once both info
    // files record the archive. False when the archive is not there after.
    bool commitNewArchive(const QString& temporary, const QString& archive);
    // What earlier builds of the backup left in its folder when they were
    // killed: archives under temporary names, the staging folder of forks,
    // and archives that were given their name but never recorded (their
    // note is there and the loaded info file does not name them). Called
    // when a build starts, with the backup's lock held.
    void removeLeftoversOfKilledBuilds();
    // Saves the info file beside the archives and the copy in the backups
    // folder at the end of a build; false for a copy that could not be
    // written (a copy left for a later save is no failure).
    bool saveInfoFileBesideArchives(const QString& infoFile);
    bool saveInfoFileInBackups(const QString& infoFile, bool besideSaved, bool* deferred);

    // The per-user folder of the lists tar reads (private to the user).
    static QString listFolderPath();
    // Removes the lists of processes that no longer run (their names carry
    // the process id): what killed programs left. Called when a program starts.
    static void removeListsOfEndedProcesses();
    void postRetrieveProcessing(IMainWndStatus* window, const QString& archive, bool failed);
    bool postRestoreProcessing(IMainWndStatus* window, const QString& archive, bool failed);

    // Resource forks: the companion archive "zf_" + the main archive's name,
    // next to it, holds the staged forks of the files whose fork is not
    // empty. Each answers true when its task was queued.
    bool buildRsrcForkArchive(IMainWndStatus* window, const QString& archive);
    bool restoreRsrcForkArchive(IMainWndStatus* window, const QString& archive);
    // The companion archive's path of a main archive (a name that already
    // begins with "zf_" is kept).
    static QString rsrcForkArchivePath(const QString& archive);
    // The staging folder of the resource forks of a build: ".rsrcFrk" in
    // the backup's folder.
    static constexpr const char* kRsrcForkFolderName = ".rsrcFrk";
    void postBuildRsrcForkProcessing(IMainWndStatus* window, const QString& archive, bool failed);
    void postRestoreRsrcForkProcessing(IMainWndStatus* window, const QString& archive, bool failed);

    // Temporary files of the tar tasks: list files, exclude lists and the
    // resource-fork staging folder. Each is made exclusively (never a name
    // that is tested and then opened); a file in the per-user list folder,
    // its name prefix, the process id, "-" and a unique tail; a folder in
    // the registry's temporary folder, its name beginning with prefix. The
    // stream is open for writing; null and an empty path on failure.
    static std::FILE* createTmpFile(const QString& prefix, QString& path);
    // Closes a stream of createTmpFile; false when anything written to it
    // (or the closing) failed.
    static bool closeTmpFile(std::FILE* stream);
    static QString createTmpFolder(const QString& prefix);
    // Each setter records the path as the current one and as a temporary
    // file of the backup.
    void setFilesFrom(const QString& path);
    void setExcludeFrom(const QString& path);
    void setRsrcForkFolder(const QString& path);
    // Removes every temporary file and folder of the backup.
    void deleteTmpFiles();

    // The backup's own files, which a build leaves out and a restore never
    // writes over: its folder in the location (archives, the info file
    // beside them, the staging folder), its info files in the backups
    // folder, and the temporary files given (the lists a build's tar reads).
    QStringList getOwnPaths(const QStringList& temporary = {}) const;
    // Writes exact member names into an exclude list (those it cannot hold
    // into unlisted); answers how many.
    static int writeExcludeNames(std::FILE* stream, const QStringList& names, QStringList* unlisted);
    // One time-stamped line in the session log (and the log drawer).
    static void logText(const QString& text);
    // The archive member names under which ownPaths would be archived from
    // (or restored to) the places of origin of the top-level items, or,
    // with a folder, restored into that folder; found receives the own
    // paths that lie there.
    QStringList ownMemberNames(const QString& folder, const QStringList& ownPaths, QStringList* found) const;
    // Whether folder is the backup's own folder or lies inside it.
    bool isInOwnFolder(const QString& folder) const;

    // Files tar could not read (a build) or write (a restore), from its
    // diagnostics, as absolute paths where the tree knows the item (else
    // as tar named them), each with tar's reason. Emptied when a build or
    // a restore of the backup starts; a restore of several archives keeps
    // those of every archive.
    struct ProblemFile {
        QString path;
        QString reason;
    };
    const std::vector<ProblemFile>& problemFiles() const { return m_aProblemFiles; }
    // How many there were: beyond kMaxProblemFiles only the count grows.
    size_t problemFileCount() const { return m_nProblemFileCount; }
    static constexpr size_t kMaxProblemFiles = 10000;
    void clearProblemFiles();
    // Tells the files the task that just ended added (a status line with
    // their count and the first paths, every one in the log); nothing
    // when it added none.
    void reportProblemFiles(IMainWndStatus* window, CBackupTaskDesc::TaskOperation operation);
    // "3 files could not be read: a, b and 1 more" (or "restored"): the
    // count and up to shown paths of files, none for no files.
    static QString problemFilesSummary(const std::vector<ProblemFile>& files, size_t count,
                                       CBackupTaskDesc::TaskOperation operation, int shown);
    std::vector<ProblemFile> m_aProblemFiles;
    size_t m_nProblemFileCount = 0;
    // What reportProblemFiles has told: entries of the list, and the count.
    size_t m_nProblemFilesReported = 0;
    size_t m_nProblemCountReported = 0;

    // --- Restore as of a build (incremental backups) --------------------
    // Each incremental build records, for its archive, the member names of
    // the items that were on disk at the previous build of the chain and
    // are gone now (only the topmost of a vanished folder). The tree marks
    // what a build saw on disk (CBackupItem::attrOnDiskAtBuild), so no
    // extra walk of the disk is needed. Kept only for recorded archives.
    QMap<QString, QStringList> m_aVanishedItems;
    // At the build's start, after its disk scan: what vanished since the
    // previous build (nothing for another method or a new chain).
    void noteVanishedItems(bool newChain);
    // When the new archive is recorded: its note of vanished items, and the
    // tree's marks of what this build saw on disk.
    void recordVanishedItems(const QString& archiveName);
    // The info files' form of the notes (binary: appended to block 1).
    void vanishedItemsToDict(QVariantMap& dict) const;
    void vanishedItemsFromDict(const QVariantMap& dict);
    void writeVanishedItems(CUDArch& ar) const;
    void readVanishedItems(CUDArch& ar);
    // The recorded incremental archive built last at or before when (by
    // the local time in its name); none when there is none.
    QString incrementalArchiveAsOf(const QDateTime& when) const;
    // Restores the tree as it was when the recorded incremental archive
    // was built: the chain's archives from the oldest up to that one,
    // oldest first, each without the items that vanished after it and at
    // or before that build. Nothing is deleted from the disk. Returns the
    // number of archive restores started, as restoreArchivesOfMethod.
    int restoreArchivesAsOf(const QString& archive, const QString& folder, const std::optional<QStringList>& files);
    // Set before a restore to make the next restore of an incremental
    // backup an "as of" restore of that archive; taken (and cleared) by it.
    QString m_sRestoreAsOf;
    // Member names the next extraction leaves out as well (the "as of"
    // restore sets them for each archive).
    QStringList m_aRestoreExcludes;
    // The running extraction: the folder it restores into (empty: the
    // items' own places) and the files tar has reported restored, for the
    // line that tells the result.
    QString m_sRestoreTarget;
    qint64 m_nRestoredFiles = 0;
    // "Restored 51 files to ~/Restored": the result line of an extraction.
    QString restoredFilesText() const;
    // The in-archive flags of the tree before a build changes them: a build
    // that records no archive (it failed, was stopped or did not start)
    // puts them back, so the browser still shows what the archives hold.
    // keepInArchiveFlags takes them, forgetInArchiveFlags drops them once the
    // new archive is recorded, restoreInArchiveFlags puts them back (when
    // taken) and has the window show them.
    void keepInArchiveFlags();
    void forgetInArchiveFlags();
    void restoreInArchiveFlags();
    std::optional<std::vector<CObjPointer<CBackupItem>>> m_aInArchiveBeforeBuild;

    // --- Archive marks: versions of a file, search across archives -------
    // A build and a listing mark each member they read in the tree (the
    // item's archive marks: which archive, size, date). The recorded
    // archives whose members the marks hold completely are named here; the
    // others (imported, or built by an earlier version) are listed with tar
    // when a question needs them (listArchiveIntoMarks) and marked then.
    // Kept in both info files, for the recorded archives only.
    QStringList m_aMarkedArchives;
    bool isArchiveMarked(const QString& name) const;
    // Lists one recorded archive (all its volumes) with tar, waiting for
    // it, and marks its members in the tree, adding the items the tree
    // lacks, without changing what the tree shows (in-archive flags, sizes
    // and dates of the items it had). False, with the reason in error, when
    // the archive is not there, a task of the backup runs, or tar could not
    // read it whole.
    bool listArchiveIntoMarks(const QString& archiveName, QString& error);
    // The tar tasks' side: a build or listing starting on archive (a path;
    // a build's temporary name stands for its own) marks its members from
    // then on; when its last line is read the archive counts as marked (a
    // listing only when tar read it without failure).
    void beginArchiveMarks(const QString& archive, CBackupTaskDesc::TaskOperation operation);
    void endArchiveMarks(const QString& archive, CBackupTaskDesc::TaskOperation operation, bool failed);
    // Marks item as held by the archive being read, with the size and date
    // the tar line gave it.
    void noteArchiveMark(CBackupItem& item);
    // The same for a listing that must leave the tree as it shows: item's
    // size, date and flags are put back after (a new item keeps them, but
    // not the in-archive flag).
    void noteArchiveMarkOnly(CBackupItem& item, bool isNewItem, QStringView mode, QStringView size, QStringView date,
                             QStringView time, QStringView name);
    // Drops the marks of archives no longer recorded, and of except (runs
    // are trimmed and split around them).
    void pruneArchiveMarks(qint64 except = 0);
    // The info files' forms of m_aMarkedArchives (binary: an extended
    // block at the end of block 1).
    void markedArchivesToDict(QVariantMap& dict) const;
    void markedArchivesFromDict(const QVariantMap& dict);
    void writeMarkedArchives(CUDArch& ar) const;
    void readMarkedArchives(CUDArch& ar);
    // The key of the archive a running build or listing marks, 0 when none;
    // m_bMarkingOnly while listArchiveIntoMarks reads.
    qint64 m_nMarkingArchive = 0;
    bool m_bMarkingOnly = false;
    // The newest marked archive built before it: runs ending there grow.
    qint64 m_nMarkingPrevious = 0;

    // Why the last build or restore of the backup did not start (shown on
    // the status line after the failure); empty when it started.
    QString m_sStartFailure;
    // The archives the running restore skipped because they were missing;
    // the end of its last extraction reports them.
    QStringList m_aSkippedArchives;
    // The archive retention last said it keeps (said once per process).
    QString m_sRetentionKeptNote;

    // One task per backup across processes (CBackupLock): the first tar
    // task of the backup takes the backup's lock and the end of its last
    // task lets it go. takeTaskLock answers false, with the reason in
    // m_sStartFailure and on the status line, when another program holds it.
    bool takeTaskLock();
    void releaseTaskLockIfIdle();
    bool m_bHoldsTaskLock = false;

    QString m_sFilesFrom;
    QString m_sExcludeFrom;
    // Set while a build's disk scan decides what tar is given; not owned.
    CBuildNameList* m_pBuildNames = nullptr;
    // Hashes the archive a build's tar is writing while it writes (a build
    // in one volume); sealNewArchive takes its seal.
    std::unique_ptr<CArchiveFollower> m_pArchiveFollower;
    QString m_sRsrcForkFolder;
    bool m_bRsrcForkInTarget = false;
    std::vector<QString> m_aTmpFiles;
    // Set by the destructor: the end of a task stopped then hands the
    // registry's queue on from the event loop, not from inside whatever is
    // dropping the backup (the registry may be changing its list).
    bool m_bDestroying = false;

    // Tar log state of the running task: the widest time stamp tar has
    // printed so far (shorter ones are padded with blanks up to it), and
    // the task kind it was learnt for.
    int m_nTarStampWidth = 0;
    CBackupTaskDesc::TaskOperation m_nTarLogOperation = CBackupTaskDesc::opNone;
    // A diagnostic of the running task said that the archive it writes is
    // cut off (tar stopped on an error it cannot recover from, a write to
    // the archive failed, the compressor failed): that archive is no archive.
    bool m_bTarArchiveBroken = false;
    // The running build prints each member's name alone ("-cvf"): size,
    // date and type come from the scan that fed the name to tar.
    bool m_bTarNamesOnly = false;
    // The member names (archive-relative paths) of the files with a stored
    // fork that the last extraction restored: only their forks are written
    // back, not those of files that were not selected.
    QSet<QString> m_aRestoredForkMembers;

private:
    // What follows a save in the backups folder at path.
    void noteSavedInBackups(const QString& path);
    // What noteVanishedItems found, until the archive is recorded.
    QStringList m_aPendingVanished;
    bool m_bPendingVanishedMarks = false;
    // Set while a load reads over archives this process recorded but has
    // not saved: retention then waits (retireOldFullArchives).
    bool m_bHoldRetention = false;
    // The references the driver holds while it works in a callback.
    std::vector<CObjPointer<CBackup>> m_aTaskOwnerHolds;
    void setChecked(QString& field, const QString& value, bool marksModified = true);
    // One long line (build, listing) and one short line (restore,
    // resource-fork tasks); false when the long line could not be read.
    bool processTarLongLine(const QString& line, CBackupTaskDesc::TaskOperation operation);
    // One line of a build that prints names alone.
    void processTarNameLine(const QString& line);
    // The item of a member name printed by tar (without a link's target or
    // trailing slashes), the levels the tree lacks added below their
    // deepest existing folder (isNew then set); null when the name is not
    // one of the tree's.
    CObjPointer<CBackupItem> tarMemberItem(QStringView name, bool& isNew);
    // The build's steps up to queueing its task; false when it cannot start.
    // askForLocation: the user started the build, so a missing location or
    // volume may be asked for (a scheduled build asks nothing).
    bool startBuildTask(bool askForLocation);
    // Records why the build or restore cannot start; answers false.
    bool failToStart(const QString& reason);
    // The build's checks of the backup's folder against its recorded
    // archives: asks (a user's build) or fails (a scheduled one) when the
    // folder is gone while archives are recorded there, waits for the volume
    // of the recorded archives' folder, and sets newChain when the build
    // has to make a whole archive because the recorded ones are not there.
    bool checkArchiveFolder(bool askForLocation, bool& newChain);
    // After the last extraction of a restore: the skipped archives, if any.
    void reportSkippedArchives(IMainWndStatus* window);
    // A new top-level item: the standard caches below it are switched off.
    void switchOffStandardCaches(CBackupItem& top);
    // The time that names a new archive.
    static QDateTime archiveClock();
    // The path of the new archive in folder; none when every name tried is
    // taken (an archive, or its companion, of that second is there).
    QString newArchivePathIn(const QString& folder) const;
    void processTarShortLine(const QString& line, CBackupTaskDesc::TaskOperation operation);
    // Records the file a diagnostic of tar names, when it names one.
    void noteProblemFile(const QString& diagnostic, qsizetype prefixLength, CBackupTaskDesc::TaskOperation operation);
    // The newest recorded archive of a full or versions backup; none when
    // there is none.
    QString newestArchiveOfMethod() const;
    // The restore's steps from the lists to queueing its task; the number
    // of names in the list, 0 when nothing was queued.
    int startRestoreTask(const QString& archive, const QString& folder, const std::optional<QStringList>& files);
    // The staging folder of the resource forks of a restore: ".rsrcFrk" in
    // the restore-to folder (made when needed), else a new folder in the
    // temporary folder.
    void prepareRestoreStagingFolder(const QString& folder);
    // The folders a restore to the places of origin changes into, made
    // again when they are gone.
    void createFoldersOfOrigin(const QString& folder, const std::optional<QStringList>& files);
};

#pragma once
// The tar driver of one backup. It keeps the backup's queue of tar tasks and
// runs them one at a time; joins tar's output into lines (the tar log),
// decodes the escapes tar puts into names, answers tar's prompt for the next
// volume of a multi-volume archive, and hands complete lines to the backup
// (ITarTaskOwner::onflyTarLogProcessing) while tar runs and once more when
// it ends. The newest complete line is held back until tar has moved on, so
// a line is handled only once its member is done. When a task ends the
// driver reports to its owner (ITarTaskOwner::stopTar) and starts the next
// task. The views use the driver as the wrapper object of its backup
// (getBackup), which the driver carries without knowing it.
#include <QString>
#include <QStringList>
#include <deque>

#include "engine/CBackupTaskDesc.h"
#include "engine/ITarTaskOwner.h"
#include "engine/ITaskWrapper.h"

class CBackup;

class IBackup final : public ITaskWrapperController {
public:
    IBackup() = default;
    // owner receives the driver's reports; backup is what getBackup answers
    // (the same object, seen as the model's backup).
    IBackup(ITarTaskOwner* owner, CBackup* backup) : m_pOwner(owner), m_pBackup(backup) {}
    // Stops a running child without reporting to the backup; no queued
    // task starts once destruction has begun.
    ~IBackup() override;
    IBackup(const IBackup&) = delete;
    IBackup& operator=(const IBackup&) = delete;

    CBackup* getBackup() const { return m_pBackup; }
    ITarTaskOwner* getOwner() const { return m_pOwner; }

    // Queues a task and starts it when nothing runs. The resource-fork tasks
    // go to the head of the queue: they are queued by the completion step of
    // the task they belong to and run right after it.
    void startTar(const QStringList& arguments, bool collectOutput, bool traceOutput,
                  CBackupTaskDesc::TaskOperation operation);
    // The next task to start reads descriptor as its standard input (see
    // ITaskWrapper::setStandardInput); the caller keeps its own copy.
    void setNextStandardInput(int descriptor) { m_nNextStandardInput = descriptor; }
    // Hands the running task's output to the parser now (ITaskWrapper::
    // drainOutput), while the caller works outside the event loop.
    void drainOutput();
    // The running task keeps the feed of its standard input until its child
    // ends (ITaskWrapper::keepInputFeed); with no task running it goes now.
    void keepTarInputFeed(std::unique_ptr<CTarNameFeed> feed);
    // Starts the task at the head of the queue unless a child runs.
    void run();
    // Empties the queue and stops the child; the stopped task reports its
    // end with no archive and operation CBackupTaskDesc::opNone, after the
    // archive it was writing (with its volumes) is deleted.
    void stopTar();
    bool isRunning() const;
    // The kind of the task whose tar runs now; opNone when none runs.
    CBackupTaskDesc::TaskOperation runningOperation() const;
    // The process id of the running tar and the archive its task reads or
    // writes (element 2 of its command line); 0 and none when none runs.
    qint64 runningProcessId() const;
    QString runningArchive() const;
    // Tasks in the queue, the running one included.
    size_t cmdVectorSize() const { return m_aCmdVector.size(); }
    // The kind of the task at the head of the queue (the one that runs while
    // a child runs); opNone when the queue is empty.
    CBackupTaskDesc::TaskOperation currentOperation() const {
        return m_aCmdVector.empty() ? CBackupTaskDesc::opNone : m_aCmdVector.front().m_eOperation;
    }
    // Whether the task at the head of the queue prints member names alone.
    bool currentTaskPrintsNamesOnly() const { return !m_aCmdVector.empty() && m_aCmdVector.front().printsNamesOnly(); }
    // The archive of the task at the head of the queue (the running one).
    QString currentArchive() const { return m_aCmdVector.empty() ? QString() : m_aCmdVector.front().archivePath(); }

    QStringList& getTarLog() { return m_aTarLog; }
    void clearTarLog();

    // ITaskWrapperController.
    void processStarted() override {}
    void appendOutput(const QString& output) override;
    void processFinished() override;

    // Steps of the output handling.
    void processLog(qsizetype count);
    void convertEscapedUTF8Log(qsizetype from, qsizetype to);
    bool listenAndAnswer();
    // Turns the name of one volume of a multi-volume archive into the name
    // of volume volumeNumber: the number follows the last "n" of the file
    // name (none for the first volume). False when name has no such "n" or
    // already names that volume.
    static bool adjustFileNameToVolumeNumber(QString& name, int volumeNumber);

    // Sees every piece of output of every tar task as it arrives, traced or
    // not (the command line's progress bar); none by default.
    using OutputObserver = void (*)(const QString& output);
    static void setOutputObserver(OutputObserver observer) { s_pOutputObserver = observer; }

private:
    static inline OutputObserver s_pOutputObserver = nullptr;
    void trace(const QString& text) const;
    void releaseTask();

    ITaskWrapper* m_pTarTask = nullptr;
    ITarTaskOwner* m_pOwner = nullptr;
    CBackup* m_pBackup = nullptr;
    QStringList m_aTarLog;
    bool m_bConcatCollectOutput = false;
    bool m_bCollectOutput = false;
    bool m_bTraceOutput = true;
    std::deque<CBackupTaskDesc> m_aCmdVector;
    bool m_bDestroying = false;
    int m_nNextStandardInput = -1;
    // stopTar is stopping the running task.
    bool m_bStopping = false;
    // Counts ended tasks, so that output handling notices when the task it
    // works for was stopped under it (an answer that stopped everything).
    quint64 m_iTaskGeneration = 0;
};

// Turns tar's escaped text back into Unicode: octal escapes are UTF-8 bytes
// (\000 gives "?"), the C escapes give their characters, a backslash before
// any other character stays; trailing slashes of a directory name are
// dropped (a lone "/" after a blank stays). Text that does not decode to
// valid UTF-8 is returned unchanged, and so is a text of 3 characters or
// fewer without a backslash.
QString unescapeBackslashedUTF8String(const QString& text);

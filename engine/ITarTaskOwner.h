#pragma once
// The object a tar driver (IBackup) works for: the driver tells it when a
// task starts, hands it complete lines of tar's output, asks it about the
// volume tar prompts for, and tells it when a task has ended. A backup of
// the model implements it; the driver knows nothing else of it.
#include <QString>
#include <QStringList>

#include "engine/CBackupTaskDesc.h"

class ITarTaskOwner {
public:
    // Keeps the owner alive while the driver works for it inside a callback
    // (a completion step or an alert may drop every other reference). False,
    // with nothing held, when the owner is already being destroyed.
    virtual bool holdTaskOwner() = 0;
    // Lets go of one successful holdTaskOwner; may destroy the owner.
    virtual void releaseTaskOwner() = 0;

    // A task of kind operation starts.
    virtual void beginTarTask(CBackupTaskDesc::TaskOperation operation) = 0;
    // Consumes up to count complete lines from the front of log; false when
    // any of them was a tar diagnostic or failed to parse.
    virtual bool onflyTarLogProcessing(QStringList& log, qsizetype count, bool logDiagnostics,
                                       CBackupTaskDesc::TaskOperation operation) = 0;
    // Whether tar gave up on the archive the running task writes (a full
    // disk): the driver deletes what it wrote.
    virtual bool isTarArchiveBroken() const = 0;
    // Deletes the cut-off archive (with its volumes) of a build that was
    // stopped or that tar gave up on, so that it never passes for a whole one.
    virtual void discardArchive(const QString& archive) = 0;
    // A task ended (see CBackup::stopTar): last when the queue is empty;
    // archive is null and operation opNone for a stopped task.
    virtual void stopTar(bool last, bool stopDriver, const QString& archive, CBackupTaskDesc::TaskOperation operation,
                         bool failed) = 0;
    // tar asks for volume path of the archive being read: 0 it is there,
    // 1 it is missing (tar is told to quit), 2 the user gave up (every task
    // is stopped). interactive allows asking the user to insert it.
    virtual int checkVolumePresent(const QString& path, bool interactive) = 0;
    // The user gave up on a volume: every task of every backup stops.
    virtual void stopAllTasks() = 0;
    // Appends tar's traced output (and the driver's answers) to the session log.
    virtual void traceTarOutput(const QString& text) = 0;

protected:
    ~ITarTaskOwner() = default;
};

// Holds an owner for the life of the scope (see holdTaskOwner).
class CTarTaskOwnerHold {
public:
    explicit CTarTaskOwnerHold(ITarTaskOwner* owner) : m_pOwner(owner && owner->holdTaskOwner() ? owner : nullptr) {}
    ~CTarTaskOwnerHold() {
        if (m_pOwner)
            m_pOwner->releaseTaskOwner();
    }
    CTarTaskOwnerHold(const CTarTaskOwnerHold&) = delete;
    CTarTaskOwnerHold& operator=(const CTarTaskOwnerHold&) = delete;

private:
    ITarTaskOwner* m_pOwner;
};

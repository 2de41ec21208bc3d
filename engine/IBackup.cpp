// The driver's queue and the life of its tasks.
#include "engine/IBackup.h"

#include "engine/CTarCommand.h"

namespace {

// The tasks that write an archive (and its volumes) of their own.
bool writesArchive(CBackupTaskDesc::TaskOperation operation) {
    return operation == CBackupTaskDesc::opBuild || operation == CBackupTaskDesc::opBuildRsrcFork;
}

}  // namespace

IBackup::~IBackup() {
    m_bDestroying = true;
    m_pOwner = nullptr;
    m_pBackup = nullptr;
    m_aCmdVector.clear();
    if (m_pTarTask) {
        ITaskWrapper* task = m_pTarTask;
        m_pTarTask = nullptr;
        task->detach();
        task->release();
    }
    m_aTarLog.clear();
}

void IBackup::releaseTask() {
    if (!m_pTarTask)
        return;
    ITaskWrapper* task = m_pTarTask;
    m_pTarTask = nullptr;
    task->release();
}

void IBackup::startTar(const QStringList& arguments, bool collectOutput, bool traceOutput,
                       CBackupTaskDesc::TaskOperation operation) {
    if (m_bDestroying)
        return;
    CBackupTaskDesc task(arguments, collectOutput, traceOutput, operation);
    if (operation == CBackupTaskDesc::opBuildRsrcFork || operation == CBackupTaskDesc::opRestoreRsrcFork)
        m_aCmdVector.push_front(task);
    else
        m_aCmdVector.push_back(task);
    run();
}

void IBackup::run() {
    if (m_bDestroying || isRunning() || m_aCmdVector.empty())
        return;
    const CBackupTaskDesc& head = m_aCmdVector.front();
    m_bCollectOutput = head.m_bCollectOutput;
    m_bTraceOutput = head.m_bTraceOutput;
    clearTarLog();
    // The parser starts afresh with each task's lines.
    if (m_pOwner)
        m_pOwner->beginTarTask(head.m_eOperation);
    releaseTask();
    m_pTarTask = new ITaskWrapper(this, head.m_aArguments);
    m_pTarTask->setEnvironment(CTarCommand::environment());
    m_pTarTask->setCreationMask(CTarCommand::creationMask(head.m_eOperation));
    m_pTarTask->setStandardInput(m_nNextStandardInput);
    m_nNextStandardInput = -1;
    m_pTarTask->startProcess();
}

void IBackup::stopTar() {
    // The running task stays at the head of the queue while it is stopped,
    // so that its end knows what it was doing (a cut-off archive to delete);
    // it then ends as a stopped task, with no archive. Nothing queued runs.
    const bool running = isRunning() && !m_aCmdVector.empty();
    while (m_aCmdVector.size() > (running ? 1u : 0u))
        m_aCmdVector.pop_back();
    if (!m_pTarTask)
        return;
    ITaskWrapper* task = m_pTarTask;
    m_bStopping = running;
    task->stopProcess();
    m_bStopping = false;
    // The end report may have started a new task with a new runner.
    if (m_pTarTask == task)
        releaseTask();
}

void IBackup::drainOutput() {
    if (m_pTarTask)
        m_pTarTask->drainOutput();
}

void IBackup::keepTarInputFeed(std::unique_ptr<CTarNameFeed> feed) {
    if (m_pTarTask)
        m_pTarTask->keepInputFeed(std::move(feed));
}

bool IBackup::isRunning() const {
    return m_pTarTask && m_pTarTask->isRunning();
}

CBackupTaskDesc::TaskOperation IBackup::runningOperation() const {
    if (!isRunning() || m_aCmdVector.empty())
        return CBackupTaskDesc::opNone;
    return m_aCmdVector.front().m_eOperation;
}

qint64 IBackup::runningProcessId() const {
    return isRunning() ? m_pTarTask->processId() : 0;
}

QString IBackup::runningArchive() const {
    if (!isRunning() || m_aCmdVector.empty() || m_aCmdVector.front().m_aArguments.size() <= 2)
        return {};
    return m_aCmdVector.front().m_aArguments.at(2);
}

void IBackup::clearTarLog() {
    m_aTarLog.clear();
    m_bConcatCollectOutput = false;
}

void IBackup::trace(const QString& text) const {
    if (m_pOwner && !text.isNull())
        m_pOwner->traceTarOutput(text);
}

void IBackup::processFinished() {
    // Keeps the owner alive while it handles the end: a completion step or
    // an alert may drop the registry's reference, and the owner would take
    // its driver with it halfway through.
    CTarTaskOwnerHold hold(m_pOwner);
    ++m_iTaskGeneration;
    QString archive;
    bool failed = false;
    CBackupTaskDesc::TaskOperation operation = CBackupTaskDesc::opNone;
    if (!m_aCmdVector.empty()) {
        const CBackupTaskDesc& head = m_aCmdVector.front();
        archive = head.archivePath();
        failed = head.m_bFailed;
        operation = head.m_eOperation;
        m_aCmdVector.pop_front();
    }
    // The output may end without a line break: that last line is decoded
    // like every other before the parser sees it.
    if (m_bConcatCollectOutput && !m_aTarLog.isEmpty()) {
        m_aTarLog.last() = unescapeBackslashedUTF8String(m_aTarLog.last());
        m_bConcatCollectOutput = false;
    }
    if (m_pOwner) {
        // A task stopped here leaves its last lines to no operation.
        const CBackupTaskDesc::TaskOperation parseAs = m_bStopping ? CBackupTaskDesc::opNone : operation;
        const bool ok = m_pOwner->onflyTarLogProcessing(m_aTarLog, m_aTarLog.size(), !m_bTraceOutput, parseAs);
        failed = failed || !ok;
    }
    // A tar stopped here or killed from outside made no whole archive: its
    // task ends as a stopped one ("Terminated"), and nothing it wrote is
    // recorded. The cut-off archive of a build would pass for a whole one
    // when the backup's folder is read again: it goes, with its volumes.
    const bool stopped = m_bStopping || (m_pTarTask && m_pTarTask->wasKilled());
    // An archive that tar gave up on halfway (a full disk) is deleted too;
    // the task then ends with no archive to record: it has failed.
    const bool broken = m_pOwner && m_pOwner->isTarArchiveBroken();
    if ((stopped || broken) && writesArchive(operation) && m_pOwner)
        m_pOwner->discardArchive(archive);
    if (stopped) {
        archive.clear();
        operation = CBackupTaskDesc::opNone;
    }
    if (m_pOwner)
        m_pOwner->stopTar(m_aCmdVector.empty(), false, archive, operation, failed);
    run();
}

#include "engine/ITaskWrapper.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <sys/stat.h>

#include "platform/CChildProcess.h"

namespace {

// How long a terminated child may take to end before it is killed.
constexpr int kTerminateGraceMs = 5000;

// The state letter of a process ('Z' for one that has ended but was not yet
// reaped), and its parent; false when there is no such process.
bool processState(pid_t pid, char& state, pid_t& parent) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // "pid (comm) state ppid ...": the name may hold anything, so from the last ")".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 4 >= line.size())
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    state = fields.at(0).at(0);
    parent = pid_t(fields.at(1).toLongLong());
    return true;
}

// The processes a task's program started itself (tar's compressor: a copy
// of tar that creates the archive, then gzip or pigz). Read while the
// program is stopped, so that it cannot start one more meanwhile.
QList<pid_t> childrenOf(pid_t parent) {
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        char state = 0;
        pid_t ppid = 0;
        if (number && processState(pid, state, ppid) && ppid == parent && state != 'Z')
            children.append(pid);
    }
    return children;
}

// Waits until the processes have ended (killed after the grace time): the
// archive a terminated task leaves is removed only after nobody can write
// it any more.
void waitUntilEnded(const QList<pid_t>& processes) {
    const QDeadlineTimer deadline(kTerminateGraceMs);
    for (const pid_t pid : processes) {
        char state = 0;
        pid_t parent = 0;
        while (processState(pid, state, parent) && state != 'Z') {
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                break;
            }
            QThread::msleep(2);
        }
    }
}

// Output pieces smaller than this are followed by a pause of
// kGatherPauseUs before the event loop goes on (see getData).
constexpr qsizetype kSmallPieceBytes = 16384;
constexpr unsigned long kGatherPauseUs = 2000;

// The number of bytes at the end of data that begin a UTF-8 sequence whose
// remaining bytes have not arrived yet (0 when data ends on a boundary).
qsizetype incompleteTail(const QByteArray& data) {
    const qsizetype size = data.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const uchar c = uchar(data.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        qsizetype length = 1;
        if ((c & 0xE0) == 0xC0)
            length = 2;
        else if ((c & 0xF0) == 0xE0)
            length = 3;
        else if ((c & 0xF8) == 0xF0)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

ITaskWrapper::ITaskWrapper(ITaskWrapperController* controller, const QStringList& arguments)
    : m_pController(controller), m_aArguments(arguments) {}

ITaskWrapper::~ITaskWrapper() {
    if (isRunning())
        stopProcess();
    delete m_pTask;
    dropInputFeed();
}

void ITaskWrapper::keepInputFeed(std::unique_ptr<CTarNameFeed> feed) {
    m_pInputFeed = std::move(feed);
}

void ITaskWrapper::dropInputFeed() {
    m_pInputFeed.reset();
}

void ITaskWrapper::setEnvironment(const QProcessEnvironment& environment) {
    m_environment = environment;
    m_bHasEnvironment = true;
}

void ITaskWrapper::release() {
    detach();
    if (m_iCallbackDepth > 0) {
        if (!m_bReleased)
            deleteLater();
        m_bReleased = true;
    } else {
        delete this;
    }
}

void ITaskWrapper::startProcess() {
    if (m_pTask) {
        if (isRunning())
            stopProcess();
        m_pTask->disconnect(this);
        m_pTask->deleteLater();
        m_pTask = nullptr;
    }
    if (m_aArguments.isEmpty())
        return;
    m_pTask = new QProcess(this);
    m_bEndReported = false;
    m_bKilled = false;
    m_nExitCode = -1;
    m_aPendingBytes.clear();
    if (m_pController) {
        ++m_iCallbackDepth;
        m_pController->processStarted();
        --m_iCallbackDepth;
    }
    // One pipe for standard output and standard error, so both arrive in
    // the order the child wrote them; a second one for standard input.
    m_pTask->setProcessChannelMode(QProcess::MergedChannels);
    if (m_bHasEnvironment)
        m_pTask->setProcessEnvironment(m_environment);
    // The mask is set in the child between fork and exec: the application's
    // own mask stays as it is, and so do the masks of other children. The
    // child (tar, xorriso) ends with this program, however it ends.
    CChildProcess::dieWithParent(*m_pTask, m_nCreationMask, m_nStandardInput);
    connect(m_pTask, &QProcess::readyReadStandardOutput, this, &ITaskWrapper::getData);
    connect(m_pTask, &QProcess::finished, this, &ITaskWrapper::processEnded);
    connect(m_pTask, &QProcess::errorOccurred, this, &ITaskWrapper::startFailed);
    m_pTask->start(m_aArguments.first(), m_aArguments.mid(1));
    // A child fed while the caller works outside the event loop is known
    // to run before that work begins (drainOutput reads only then).
    if (m_nStandardInput >= 0)
        m_pTask->waitForStarted(-1);
}

bool ITaskWrapper::isRunning() const {
    return m_pTask && m_pTask->state() != QProcess::NotRunning;
}

qint64 ITaskWrapper::processId() const {
    return isRunning() ? m_pTask->processId() : 0;
}

void ITaskWrapper::drainOutput() {
    if (!m_pTask || m_bDraining || m_pTask->state() != QProcess::Running)
        return;
    m_bDraining = true;
    m_pTask->waitForReadyRead(0);
    m_bDraining = false;
}

void ITaskWrapper::sendStdMessage(const QString& message) {
    if (!m_pTask || message.isNull() || !isRunning())
        return;
    const QByteArray data = message.toUtf8();
    if (!data.isEmpty())
        m_pTask->write(data);
}

void ITaskWrapper::deliver(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    QByteArray data = m_aPendingBytes.isEmpty() ? bytes : m_aPendingBytes + bytes;
    const qsizetype tail = incompleteTail(data);
    m_aPendingBytes = data.right(tail);
    data.chop(tail);
    if (data.isEmpty() || !m_pController)
        return;
    ++m_iCallbackDepth;
    m_pController->appendOutput(QString::fromUtf8(data));
    --m_iCallbackDepth;
}

void ITaskWrapper::deliverRemaining() {
    deliver(m_pTask->readAll());
    if (!m_aPendingBytes.isEmpty() && m_pController) {
        // The output ended inside a character: it is shown as unreadable
        // rather than dropped.
        m_aPendingBytes.clear();
        ++m_iCallbackDepth;
        m_pController->appendOutput(QString(QChar::ReplacementCharacter));
        --m_iCallbackDepth;
    }
}

void ITaskWrapper::reportEnd() {
    dropInputFeed();
    if (m_bEndReported)
        return;
    m_bEndReported = true;
    if (!m_pController)
        return;
    ++m_iCallbackDepth;
    m_pController->processFinished();
    --m_iCallbackDepth;
}

void ITaskWrapper::getData() {
    if (!m_pTask)
        return;
    const QByteArray bytes = m_pTask->readAll();
    deliver(bytes);
    // tar writes its verbose output a line at a time, and while it extracts
    // each line comes alone: woken for every line, this process would spend
    // more on wake-ups than on the lines. After a small piece a short pause
    // lets the next lines gather in the pipe, to be read in one go.
    if (!m_bDraining && bytes.size() < kSmallPieceBytes && m_pTask && m_pTask->state() == QProcess::Running)
        QThread::usleep(kGatherPauseUs);
}

void ITaskWrapper::processEnded() {
    if (!m_pTask)
        return;
    if (m_bDraining) {
        // The caller of drainOutput is in the middle of its work.
        QMetaObject::invokeMethod(this, &ITaskWrapper::processEnded, Qt::QueuedConnection);
        return;
    }
    m_pTask->disconnect(this);
    m_bKilled = m_pTask->exitStatus() == QProcess::CrashExit;
    m_nExitCode = m_bKilled ? -1 : m_pTask->exitCode();
    deliverRemaining();
    reportEnd();
}

void ITaskWrapper::startFailed(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || !m_pTask)
        return;
    m_pTask->disconnect(this);
    // Reported as a diagnostic line of the tool, so that the task counts
    // as failed; then the end, so that the queue goes on.
    if (m_pController && !m_bEndReported) {
        ++m_iCallbackDepth;
        m_pController->appendOutput(QStringLiteral("%1: %2\n").arg(m_aArguments.first(), m_pTask->errorString()));
        --m_iCallbackDepth;
    }
    reportEnd();
}

void ITaskWrapper::stopProcess() {
    if (!m_pTask)
        return;
    m_pTask->disconnect(this);
    if (m_pTask->state() != QProcess::NotRunning) {
        // What the task started goes with it: tar's compressor child would
        // otherwise go on writing, or even create, the archive after tar has
        // ended and the cut-off archive has been removed.
        const pid_t task = pid_t(m_pTask->processId());
        QList<pid_t> started;
        const bool halted = task > 0 && ::kill(task, SIGSTOP) == 0;
        if (halted)
            started = childrenOf(task);
        m_pTask->terminate();
        for (const pid_t child : started)
            ::kill(child, SIGTERM);
        if (halted)
            ::kill(task, SIGCONT);
        if (!m_pTask->waitForFinished(kTerminateGraceMs)) {
            m_pTask->kill();
            m_pTask->waitForFinished(-1);
        }
        waitUntilEnded(started);
    }
    dropInputFeed();
    if (!m_pController || m_bEndReported)
        return;
    deliverRemaining();
    reportEnd();
}

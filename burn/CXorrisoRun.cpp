/*
 * Runs xorriso once as a task and turns its output, which arrives in arbitrary pieces, into whole
 * lines, progress calls and a final outcome. The task calls back into appendOutput while xorriso
 * works and into processFinished at its end; both hand lines to takeLine. The outcome is valid
 * only after processFinished has stored it.
 */
#include "burn/CXorrisoRun.h"

#include "burn/CXorrisoCommand.h"

CXorrisoRun::CXorrisoRun(const QStringList& arguments, const QString& program) : m_aArguments(arguments) {
    m_pTask = new ITaskWrapper(this, QStringList{CXorrisoCommand::program(program)} + arguments);
}

CXorrisoRun::~CXorrisoRun() {
    // A run still working is stopped; its end reaches nobody.
    m_pOnFinished = nullptr;
    m_pOnProgress = nullptr;
    if (m_pTask) {
        m_pTask->detach();
        m_pTask->release();
        m_pTask = nullptr;
    }
}

void CXorrisoRun::start() {
    m_aTexts.clear();
    m_sPartialLine.clear();
    m_nExitCode = -1;
    m_bCancelled = false;
    m_bKilled = false;
    m_bFinished = false;
    m_pTask->startProcess();
}

void CXorrisoRun::cancel() {
    if (!isRunning())
        return;
    // Set before the stop, so that an end reported during that call already counts as cancelled.
    m_bCancelled = true;
    m_pTask->stopProcess();
}

bool CXorrisoRun::isRunning() const {
    // m_bFinished makes the run count as over inside the finish callback, whatever the task still
    // answers.
    return m_pTask && m_pTask->isRunning() && !m_bFinished;
}

bool CXorrisoRun::succeeded() const {
    // The texts are searched too, because exit status 0 alone does not rule out a problem line.
    return m_bFinished && !m_bCancelled && !m_bKilled && m_nExitCode == 0 &&
           CXorrisoCommand::problems(m_aTexts).isEmpty();
}

QString CXorrisoRun::failureReason() const {
    return CXorrisoCommand::failureReason(m_aTexts, m_nExitCode);
}

void CXorrisoRun::appendOutput(const QString& output) {
    // A piece may end inside a line: "R:1: ab" followed by "c\nI:1" yields "R:1: abc" and keeps
    // "I:1" for the next call.
    m_sPartialLine += output;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_sPartialLine.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            break;
        takeLine(m_sPartialLine.mid(start, end - start));
        start = end + 1;
    }
    m_sPartialLine.remove(0, start);
}

void CXorrisoRun::takeLine(const QString& line) {
    const QString text = CXorrisoCommand::packetText(line);
    m_aTexts.append(text);
    if (m_pOnProgress) {
        if (const std::optional<double> percent = CXorrisoCommand::progressPercent(text))
            m_pOnProgress(*percent);
    }
}

void CXorrisoRun::processFinished() {
    // A last line without a newline is still waiting here and may hold the reason for a failure.
    if (!m_sPartialLine.isEmpty()) {
        takeLine(m_sPartialLine);
        m_sPartialLine.clear();
    }
    m_nExitCode = m_pTask->exitCode();
    m_bKilled = m_pTask->wasKilled();
    m_bFinished = true;
    // Last: the receiver may destroy this run.
    if (m_pOnFinished) {
        // Called through a copy, because destroying the run also destroys m_pOnFinished while it
        // would still be executing. No member may be used after the call.
        const std::function<void()> onFinished = m_pOnFinished;
        onFinished();
    }
}

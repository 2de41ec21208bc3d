#pragma once
// One xorriso run of the burn job on the event loop: xorriso's output as
// packet texts, progress from its UPDATE lines, and the end reported once
// with its outcome (see CXorrisoCommand for what counts as success).
// cancel() terminates xorriso, which releases the drive and ends; the end is
// then reported as a cancelled run.
#include <QString>
#include <QStringList>
#include <functional>

#include "engine/ITaskWrapper.h"

class CXorrisoRun final : public ITaskWrapperController {
public:
    // arguments: xorriso's arguments (CXorrisoCommand); program: the
    // xorriso to run, empty for the one on PATH.
    explicit CXorrisoRun(const QStringList& arguments, const QString& program = QString());
    ~CXorrisoRun() override;
    CXorrisoRun(const CXorrisoRun&) = delete;
    CXorrisoRun& operator=(const CXorrisoRun&) = delete;

    // Each percentage an UPDATE line reports.
    void setOnProgress(std::function<void(double)> onProgress) { m_pOnProgress = std::move(onProgress); }
    // The end; the run may be destroyed from inside it.
    void setOnFinished(std::function<void()> onFinished) { m_pOnFinished = std::move(onFinished); }

    void start();
    void cancel();
    bool isRunning() const;
    bool hasFinished() const { return m_bFinished; }

    const QStringList& texts() const { return m_aTexts; }
    const QStringList& arguments() const { return m_aArguments; }
    int exitCode() const { return m_nExitCode; }
    bool wasCancelled() const { return m_bCancelled; }
    // Exit status 0, no problem line, not cancelled or killed.
    bool succeeded() const;
    QString failureReason() const;

    void processStarted() override {}
    void appendOutput(const QString& output) override;
    void processFinished() override;

private:
    void takeLine(const QString& line);

    QStringList m_aArguments;
    ITaskWrapper* m_pTask = nullptr;
    QString m_sPartialLine;
    QStringList m_aTexts;
    int m_nExitCode = -1;
    bool m_bCancelled = false;
    bool m_bKilled = false;
    bool m_bFinished = false;
    std::function<void(double)> m_pOnProgress;
    std::function<void()> m_pOnFinished;
};

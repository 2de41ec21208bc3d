#pragma once
// Runs one child process, hands everything it writes (standard output and
// standard error merged, in the order written) to a controller as text while
// it runs, lets the controller write to its standard input, and reports the
// end exactly once: when the child has ended and all it wrote is delivered,
// when it cannot be started (after a line "<program>: <reason>"), or when
// stopProcess is called. All callbacks come on the main event loop.
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

#include "engine/CTarNameFeed.h"

class ITaskWrapperController {
public:
    virtual ~ITaskWrapperController() = default;
    // The child is about to be started.
    virtual void processStarted() = 0;
    // A piece of the output, not aligned to lines. A multibyte character
    // is never split between two pieces.
    virtual void appendOutput(const QString& output) = 0;
    // The output is exhausted or the child was stopped.
    virtual void processFinished() = 0;
};

class ITaskWrapper final : public QObject {
    Q_OBJECT
public:
    // Stores the controller (not owned; it must outlive the runner or be
    // detached) and the command line: element 0 is the executable path.
    ITaskWrapper(ITaskWrapperController* controller, const QStringList& arguments);
    // Stops a running child first.
    ~ITaskWrapper() override;

    // The child's environment; the application's own when never set.
    void setEnvironment(const QProcessEnvironment& environment);
    // The child's file-creation mask (umask); a negative mask, the default,
    // leaves it the application's own.
    void setCreationMask(int mask) { m_nCreationMask = mask; }
    // A descriptor the child reads as its standard input instead of the
    // runner's pipe (sendStdMessage then reaches nothing); -1, the
    // default, keeps the pipe. The caller keeps and closes its own copy.
    void setStandardInput(int descriptor) { m_nStandardInput = descriptor; }
    // Keeps the feed of the child's standard input until the child has
    // ended (or the runner goes), then destroys it: the list the child
    // reads stays open until the feed itself closes it, so a child that is
    // left waiting for more does not see its end before it is stopped.
    void keepInputFeed(std::unique_ptr<CTarNameFeed> feed);

    void startProcess();
    // Terminates the child, waits for it, delivers the output it left and
    // reports the end (unless the end was reported already). Nothing
    // happens on a runner that never started.
    void stopProcess();
    bool isRunning() const;
    // Hands the controller what the child has written so far, without
    // waiting, from outside the event loop (while the caller works on
    // something long). The end of the child, when it comes meanwhile, is
    // reported later, from the event loop.
    void drainOutput();
    // Writes message as UTF-8 to the child's standard input.
    void sendStdMessage(const QString& message);
    // Whether the child was killed by a signal from outside (not by
    // stopProcess): its work is cut off, whatever it wrote before.
    bool wasKilled() const { return m_bKilled; }
    // The child's exit status once it has ended on its own; -1 while it
    // runs, when it could not start, was killed or was stopped.
    int exitCode() const { return m_nExitCode; }
    // The child's process id, 0 when none runs.
    qint64 processId() const;

    // Drops the controller: no callback reaches it any more.
    void detach() { m_pController = nullptr; }
    // Detaches and destroys the runner, later when called from inside one of
    // its own callbacks.
    void release();

private:
    void getData();
    void processEnded();
    void startFailed(QProcess::ProcessError error);
    void deliver(const QByteArray& bytes);
    void deliverRemaining();
    void reportEnd();
    void dropInputFeed();

    QProcess* m_pTask = nullptr;
    ITaskWrapperController* m_pController;
    QStringList m_aArguments;
    QProcessEnvironment m_environment;
    bool m_bHasEnvironment = false;
    int m_nCreationMask = -1;
    int m_nStandardInput = -1;
    std::unique_ptr<CTarNameFeed> m_pInputFeed;
    // Inside drainOutput.
    bool m_bDraining = false;
    bool m_bEndReported = false;
    bool m_bKilled = false;
    int m_nExitCode = -1;
    bool m_bReleased = false;
    int m_iCallbackDepth = 0;
    // Bytes of a multibyte character whose rest has not arrived yet.
    QByteArray m_aPendingBytes;
};

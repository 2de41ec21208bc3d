#pragma once
// One queued tar task of a backup's driver: the command line, what to do
// with the output, the kind of task and whether a processed line of its
// output showed an error. A value type; copies share the argument list.
#include <QString>
#include <QStringList>

class CBackupTaskDesc {
public:
    // The kind of task: the parser reads the task's output by it, and the
    // end of the task runs the completion step of that kind.
    enum TaskOperation : int {
        opNone = 0,             // no task (the queue is empty, or the task was stopped)
        opBuild = 1,            // building an archive: member names, or verbose long lines
        opRetrieve = 2,         // listing an archive into the tree: verbose long lines
        opRestore = 3,          // extracting: member names only
        opBuildRsrcFork = 4,    // archiving the staged resource forks: member names only
        opRestoreRsrcFork = 5,  // extracting the staged resource forks: member names only
    };

    CBackupTaskDesc() = default;
    CBackupTaskDesc(const QStringList& arguments, bool collectOutput, bool traceOutput, TaskOperation operation)
        : m_aArguments(arguments),
          m_bCollectOutput(collectOutput),
          m_bTraceOutput(traceOutput),
          m_eOperation(operation) {}

    // The archive the task works on: argument 2 of every tar command line
    // (0 is the tool, 1 the mode letters); null when there is none.
    QString archivePath() const { return m_aArguments.size() > 2 ? m_aArguments.at(2) : QString(); }
    // A tar command that creates an archive and prints each member's name
    // alone (one "v" in its mode letters, "-cvf"), not a long line.
    bool printsNamesOnly() const {
        const QString mode = m_aArguments.value(1);
        return mode.startsWith(QLatin1String("-c")) && mode.count(QLatin1Char('v')) == 1;
    }

    QStringList m_aArguments;
    bool m_bCollectOutput = false;
    bool m_bTraceOutput = false;
    bool m_bFailed = false;
    TaskOperation m_eOperation = opNone;
};

#pragma once
// The processes of this machine as /proc shows them: whether a program a
// test had started (directly or detached) runs, and what it started.
#include <QByteArray>
#include <QList>
#include <QString>

// Every process id /proc lists now.
QList<qint64> processIds();
// A process's parent and command name (/proc/PID/stat); false when it is gone.
bool processParent(qint64 pid, qint64* parent, QByteArray* command = nullptr);
// The ids of the processes running executable whose environment holds
// HOME=home (any HOME when home is empty). A program started detached is
// there as soon as the start returned, until it ends.
QList<qint64> processesRunning(const QString& executable, const QString& home = QString());

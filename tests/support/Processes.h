#pragma once
// The processes of this machine as /proc shows them: whether a program a
// test had started (directly or detached) runs.
#include <QList>
#include <QString>

// The ids of the processes running executable whose environment holds
// HOME=home (any HOME when home is empty). A program started detached is
// there as soon as the start returned, until it ends.
QList<qint64> processesRunning(const QString& executable, const QString& home = QString());

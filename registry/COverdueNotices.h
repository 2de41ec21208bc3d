#pragma once
// The "Backup overdue" notices of the open backups: one per scheduled
// backup that has gone without a build for more than twice its period, at
// most once a day while it stays so. Whoever runs the schedule tells them
// (the application, or the login agent while the application does not run);
// the day is counted from the last notice of either (CBackupStates).
#include <QDateTime>
#include <QList>
#include <QString>

class COverdueNotices {
public:
    struct CNotice {
        QString name;   // the backup's name
        QString title;  // "Backup overdue"
        QString text;   // names the backup and its last build
    };
    // The notices due now; each is recorded as given at now.
    static QList<CNotice> take(const QDateTime& now);
};

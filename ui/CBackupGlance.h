#pragma once
// A backup's state at a glance, as the backups list shows it: how its last
// build ended ("Succeeded", "With warnings", "Failed", "Never built", or
// "Building..." while it builds; "Damaged archive" while an archive that
// the last verify found damaged or missing is still recorded), when it was last built and how long ago,
// when the schedule builds it next, and whether it is overdue. Read from
// the backup (its last-built date and schedule), the registry (the build
// that runs) and the stored results (CBackupStates); texts in the user's
// language and locale.
#include <QDateTime>
#include <QString>

class CBackup;

class CBackupGlance {
public:
    enum Status { neverBuilt, succeeded, withWarnings, failed, building, damagedArchive };

    // The state of backup at now.
    static CBackupGlance of(const CBackup& backup, const QDateTime& now = QDateTime::currentDateTime());

    Status status() const { return m_nStatus; }
    bool isOverdue() const { return m_bOverdue; }
    QDateTime lastBuilt() const { return m_pLastBuilt; }
    QDateTime nextBuild() const { return m_pNextBuild; }

    // "Succeeded", "With warnings", "Failed", "Never built", "Building...".
    static QString statusText(Status status);
    // The image of a status ("statusFailed", ...), drawn in its own shape.
    static QString statusImage(Status status);
    QString statusText() const { return statusText(m_nStatus); }
    // The status, with "Overdue" after it when it is.
    QString statusLine() const;
    // The last build's date and age, and the next build:
    // "16/12/2026 03:15 (2 days ago) · Next: Tomorrow 03:15".
    QString detailLine() const;
    // Every fact in sentences, for the tooltip and screen readers.
    QString description() const;

    // "just now", "5 minutes ago", "3 hours ago", "2 days ago".
    static QString ageText(const QDateTime& then, const QDateTime& now);
    // "Today 18:30", "Tomorrow 03:15", "Monday 03:15", else the date and time.
    static QString dayAndTime(const QDateTime& when, const QDateTime& now);
    // The date and time in the user's locale.
    static QString dateTime(const QDateTime& when);

private:
    Status m_nStatus = neverBuilt;
    bool m_bOverdue = false;
    QDateTime m_pNow;
    QDateTime m_pLastBuilt;
    QDateTime m_pNextBuild;
};

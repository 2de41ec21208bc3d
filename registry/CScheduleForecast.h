#pragma once
// What a backup's schedule will do, for the window to show: when the
// schedule rule (CBackup::isTimeToBackup, asked at every tick) first finds
// the backup due from a given moment on, and whether a scheduled backup has
// gone without a build for more than twice its period.
#include <QDateTime>

class CBackup;

class CScheduleForecast {
public:
    // The period of the backup's schedule in seconds (a day, seven days or
    // thirty days), 0 for an interval type that never matches.
    static qint64 periodSeconds(const CBackup& backup);
    // The first minute from now on at which the rule finds the backup due
    // (now itself when it is due now); invalid when it is not scheduled or
    // the rule never matches within the next months.
    static QDateTime nextBuild(const CBackup& backup, const QDateTime& now);
    // Scheduled, built before, and its last build older than twice its
    // period (a daily backup after two days).
    static bool isOverdue(const CBackup& backup, const QDateTime& now);
};

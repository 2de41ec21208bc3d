/*
 * Predicts a backup's next build by trying moments instead of solving the schedule rule: it
 * gathers the times at which the rule could start to match, sorts them and puts each to
 * CBackup::isTimeToBackup. The forecast thus follows the rule itself, but a moment that is not
 * among the candidates cannot be found. The overdue test needs only the period and the last build.
 */
#include "registry/CScheduleForecast.h"

#include <algorithm>
#include <vector>

#include "core/CBackup.h"

namespace {

constexpr qint64 kDay = 86400;

bool isDueAt(const CBackup& backup, const QDateTime& when) {
    int weekDay = 0, monthDay = 0, hour = 0, minute = 0;
    if (!CBackup::splitScheduleDate(when, weekDay, monthDay, hour, minute))
        return false;
    return backup.isTimeToBackup(when, monthDay, weekDay, hour, minute);
}

// The start of the minute after when (when itself on a minute's start).
QDateTime minuteAtOrAfter(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    const QTime time = local.time();
    if (time.second() == 0 && time.msec() == 0)
        return local;
    // Cuts the seconds off, then adds a minute: 14:05:20 becomes 14:05:00 and then 14:06:00.
    return QDateTime(local.date(), QTime(time.hour(), time.minute())).addSecs(60);
}

}  // namespace

qint64 CScheduleForecast::periodSeconds(const CBackup& backup) {
    switch (backup.m_nIntervalType) {
    case intervalDaily:
        return kDay;
    case intervalWeekly:
        return 7 * kDay;
    case intervalMonthly:
        return 30 * kDay;
    default:
        return 0;
    }
}

QDateTime CScheduleForecast::nextBuild(const CBackup& backup, const QDateTime& now) {
    if (!backup.m_bScheduled || !now.isValid() || periodSeconds(backup) == 0)
        return {};
    if (isDueAt(backup, now))
        return now;
    // The rule matches at the backup's time on its days, or once enough
    // time has passed since the last build: every moment it can first
    // match is one of these.
    std::vector<QDateTime> candidates;
    const QDateTime local = now.toLocalTime();
    const QTime at(backup.m_nTimeHH, backup.m_nTimeMM);
    if (at.isValid()) {
        // Seventy days ahead reach even day 31 of a month from any start: the longest gap between
        // two of them is 62 days.
        for (int day = 0; day <= 70; ++day) {
            const QDate date = local.date().addDays(day);
            const QDateTime slot(date, at);
            if (slot.isValid() && slot > now)
                candidates.push_back(slot);
            if (candidates.size() >= 3 && backup.m_nIntervalType == intervalDaily)
                break;
        }
    }
    const QDateTime last = backup.m_pLastBuiltDate;
    if (last.isValid()) {
        for (qint64 seconds : {qint64(3600), kDay, periodSeconds(backup)}) {
            // The extra second puts the moment just past the interval: a build at 10:00:00 gives
            // 10:00:01 a day later, rounded up to 10:01.
            const QDateTime after = minuteAtOrAfter(last.addSecs(seconds + 1));
            if (after > now)
                candidates.push_back(after);
        }
    }
    // Slots and intervals were added in separate groups; sorted, the first match is the earliest
    // candidate.
    std::sort(candidates.begin(), candidates.end());
    for (const QDateTime& candidate : candidates) {
        if (isDueAt(backup, candidate))
            return candidate;
    }
    return {};
}

bool CScheduleForecast::isOverdue(const CBackup& backup, const QDateTime& now) {
    const qint64 period = periodSeconds(backup);
    if (!backup.m_bScheduled || period == 0 || !backup.m_pLastBuiltDate.isValid() || !now.isValid())
        return false;
    // Strictly more than two periods: a daily backup is not overdue at 172800 seconds, but is at
    // 172801.
    return backup.m_pLastBuiltDate.secsTo(now) > 2 * period;
}

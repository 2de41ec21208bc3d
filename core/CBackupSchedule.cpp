// The schedule rule: whether a backup is due at a given moment. It looks only
// at the moment, the schedule values and the last build, and catches up by
// elapsed time; the application and the login agent both ask it.
#include "core/CBackup.h"

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kWeek = 604800;
constexpr double kMonth = 2592000;
constexpr double kNeverBuilt = 3601;

}  // namespace

bool CBackup::isTimeToBackup(const QDateTime& now, int monthDay, int weekDay, int hour, int minute) const {
    if (!m_bScheduled || !now.isValid())
        return false;
    const double elapsed = m_pLastBuiltDate.isValid() ? double(m_pLastBuiltDate.msecsTo(now)) / 1000.0 : kNeverBuilt;

    const bool atTheTime = elapsed > kMinute && hour == m_nTimeHH && minute == m_nTimeMM;
    const bool laterInTheHour = elapsed > kHour && hour == m_nTimeHH && m_nTimeMM < minute;
    const bool pastTheTime = elapsed > kDay && hour * 60 + minute > m_nTimeHH * 60 + m_nTimeMM;

    switch (m_nIntervalType) {
    case intervalDaily:
        return elapsed > kDay || atTheTime || laterInTheHour;
    case intervalWeekly:
        if (elapsed > kWeek)
            return true;
        return weekDay == m_nWeekDay && (atTheTime || laterInTheHour || pastTheTime);
    case intervalMonthly:
        if (elapsed > kMonth)
            return true;
        return monthDay == m_nMonthDay && (atTheTime || laterInTheHour || pastTheTime);
    default:
        return false;
    }
}

bool CBackup::isDueOnConnection(const QDateTime& now) const {
    if (!m_bBuildWhenConnected || m_nDeviceType == devDiscWriter)
        return false;
    return !m_pLastBuiltDate.isValid() || m_pLastBuiltDate.secsTo(now) > m_nConnectedBuildAge;
}

bool CBackup::splitScheduleDate(const QDateTime& now, int& weekDay, int& monthDay, int& hour, int& minute) {
    if (!now.isValid())
        return false;
    const QDateTime local = now.toLocalTime();
    weekDay = local.date().dayOfWeek() % 7;  // Qt counts Monday 1 .. Sunday 7; the schedule Sunday 0
    monthDay = local.date().day();
    hour = local.time().hour();
    minute = local.time().minute();
    return true;
}

/*
 * Checks when a scheduled backup falls due, from its interval, its set time and the age of its
 * last build. Each row of a table is put into a new backup; splitScheduleDate then cuts the row's
 * moment into its parts, and isTimeToBackup judges the moment and the parts together. The moments
 * come from the table and not from the clock, so the day of the test run does not matter. A second
 * test looks at the split alone and at an invalid date.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "core/CBackup.h"

namespace {

// 2026-06-01 is a Monday; times are local.
QDateTime at(int day, int hour, int minute, int second = 0) {
    // June has 30 days, which the rows for a backup set to day 31 rely on.
    return QDateTime(QDate(2026, 6, day), QTime(hour, minute, second), Qt::LocalTime);
}

// The fields an interval has no use for are filled all the same, such as the week day 5 in the
// daily rows, and must not change the answer.
struct Case {
    const char* what;
    CBSchedIntervalType interval;
    int timeHH, timeMM, weekDay, monthDay;
    // Other negative values put the last build into the future: -2 * 3600 means two hours after
    // now.
    qint64 lastBuiltSecondsAgo;  // -1: never built
    QDateTime now;
    bool due;
};

}  // namespace

// The rows lie close to each limit. A daily backup is due at any hour once its last build is more
// than 86400 seconds old. Otherwise it needs more than 60 seconds in the set minute, and more than
// 3600 later in the same hour. One never built is due from 18:30 to 18:59 but not at 19:00.
TEST(ScheduleTest, IsTimeToBackup) {
    const qint64 never = -1, minute = 60, hour = 3600, day = 86400;
    const Case cases[] = {
        // Daily at 18:30.
        {"daily, built yesterday 18:30:10, now 18:30", intervalDaily, 18, 30, 5, 1, day - 10, at(2, 18, 30), true},
        {"daily, built yesterday 18:30:10, now 18:29", intervalDaily, 18, 30, 5, 1, day - minute - 10, at(2, 18, 29),
         false},
        {"daily, never built, 18:30", intervalDaily, 18, 30, 5, 1, never, at(2, 18, 30), true},
        {"daily, never built, 18:31", intervalDaily, 18, 30, 5, 1, never, at(2, 18, 31), true},
        {"daily, never built, 18:59", intervalDaily, 18, 30, 5, 1, never, at(2, 18, 59), true},
        {"daily, never built, 19:00", intervalDaily, 18, 30, 5, 1, never, at(2, 19, 0), false},
        {"daily, never built, 17:59", intervalDaily, 18, 30, 5, 1, never, at(2, 17, 59), false},
        {"daily, 25 hours ago, any time", intervalDaily, 18, 30, 5, 1, 25 * hour, at(2, 3, 7), true},
        {"daily, exactly one day ago is not more", intervalDaily, 18, 30, 5, 1, day, at(2, 3, 7), false},
        {"daily, at the time but built 60 s ago", intervalDaily, 18, 30, 5, 1, minute, at(2, 18, 30), false},
        {"daily, at the time, built 61 s ago", intervalDaily, 18, 30, 5, 1, minute + 1, at(2, 18, 30), true},
        {"daily, later in the hour, built 3600 s ago", intervalDaily, 18, 30, 5, 1, hour, at(2, 18, 45), false},
        {"daily, later in the hour, built 3601 s ago", intervalDaily, 18, 30, 5, 1, hour + 1, at(2, 18, 45), true},
        // Weekly on Monday (1) at 08:00.
        {"weekly, 3 days ago, Sunday 09:00", intervalWeekly, 8, 0, 1, 1, 3 * day, at(7, 9, 0), false},
        {"weekly, 3 days ago, Monday 09:00", intervalWeekly, 8, 0, 1, 1, 3 * day, at(8, 9, 0), true},
        {"weekly, 20 hours ago, Monday 09:00", intervalWeekly, 8, 0, 1, 1, 20 * hour, at(8, 9, 0), false},
        {"weekly, eight days ago, any day", intervalWeekly, 8, 0, 1, 1, 8 * day, at(4, 2, 0), true},
        {"weekly, exactly seven days is not more", intervalWeekly, 8, 0, 3, 1, 7 * day, at(4, 2, 0), false},
        {"weekly, Sunday is 0", intervalWeekly, 8, 0, 0, 1, never, at(7, 8, 0), true},
        // Monthly.
        {"monthly on 31 in June, 29 days ago", intervalMonthly, 10, 0, 1, 31, 29 * day, at(30, 10, 0), false},
        {"monthly on 31 in June, 31 days ago", intervalMonthly, 10, 0, 1, 31, 31 * day, at(30, 10, 0), true},
        {"monthly on 15 at 10:00, 40 minutes ago, 10:45", intervalMonthly, 10, 0, 1, 15, 40 * minute, at(15, 10, 45),
         false},
        {"monthly on 15 at 10:00, 2 hours ago, 10:45", intervalMonthly, 10, 0, 1, 15, 2 * hour, at(15, 10, 45), true},
        {"monthly on 15, two days ago, 23:00", intervalMonthly, 10, 0, 1, 15, 2 * day, at(15, 23, 0), true},
        {"monthly, other day of month", intervalMonthly, 10, 0, 1, 15, 2 * day, at(16, 10, 0), false},
        // The clock went back: the last build lies in the future.
        {"daily, last build 2 hours ahead", intervalDaily, 18, 30, 5, 1, -2 * hour, at(2, 18, 30), false},
        {"weekly, last build 2 days ahead", intervalWeekly, 8, 0, 1, 1, -2 * day, at(8, 9, 0), false},
        // Never due.
        {"interval 0", CBSchedIntervalType(0), 18, 30, 5, 1, never, at(2, 18, 30), false},
        {"interval 4", CBSchedIntervalType(4), 18, 30, 5, 1, 40 * day, at(2, 18, 30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("S")));
        b->m_bScheduled = true;
        b->m_nIntervalType = c.interval;
        b->m_nTimeHH = qint16(c.timeHH);
        b->m_nTimeMM = qint16(c.timeMM);
        b->m_nWeekDay = qint16(c.weekDay);
        b->m_nMonthDay = qint16(c.monthDay);
        // Without this call the date stays unset, and that is how a backup that was never built
        // looks.
        if (c.lastBuiltSecondsAgo != never)
            b->m_pLastBuiltDate = c.now.addSecs(-c.lastBuiltSecondsAgo);
        // Inside the loop this "hour" hides the constant of 3600 seconds, which the table has
        // already used.
        int weekDay = 0, monthDay = 0, hour = 0, minuteOfHour = 0;
        ASSERT_TRUE(CBackup::splitScheduleDate(c.now, weekDay, monthDay, hour, minuteOfHour));
        // The day of the month goes before the week day here, while splitScheduleDate gives the
        // week day first. Both are int, so the compiler would not notice a swap.
        EXPECT_EQ(b->isTimeToBackup(c.now, monthDay, weekDay, hour, minuteOfHour), c.due);
        b->m_bScheduled = false;
        // The same moment again with the schedule switched off: even a row that was due must now
        // say no.
        EXPECT_FALSE(b->isTimeToBackup(c.now, monthDay, weekDay, hour, minuteOfHour));
    }
}

TEST(ScheduleTest, SplitsLocalTime) {
    // The start value -1 is none of the expected results, so the 0 for Sunday must really have
    // been written.
    int weekDay = -1, monthDay = -1, hour = -1, minute = -1;
    ASSERT_TRUE(CBackup::splitScheduleDate(at(7, 23, 59), weekDay, monthDay, hour, minute));
    EXPECT_EQ(weekDay, 0);  // Sunday
    EXPECT_EQ(monthDay, 7);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 59);
    EXPECT_FALSE(CBackup::splitScheduleDate(QDateTime(), weekDay, monthDay, hour, minute));
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("S")));
    b->m_bScheduled = true;
    // The parts passed here are plausible and the schedule is on, so the invalid date alone must
    // give the refusal.
    EXPECT_FALSE(b->isTimeToBackup(QDateTime(), 1, 1, 18, 30));
}

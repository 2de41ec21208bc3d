#pragma once
// How the settings panel shows the scheduled time: the 24-hour form, or the
// 12-hour form with AM/PM when the user's locale writes times that way
// (its time format holds an AM/PM field). Stored hours are 0-23 either way.
#include <QLocale>
#include <QString>
#include <QStringList>

class CScheduleTimeForm {
public:
    explicit CScheduleTimeForm(const QLocale& locale = QLocale());

    bool isTwelveHour() const { return m_bTwelveHour; }
    // Hour items 0..hourCount()-1, tagged with their number.
    int hourCount() const { return m_bTwelveHour ? 12 : 24; }
    // The title of the hour item tagged tag: its number, except that the
    // 12-hour form writes hour 0 as "12" (12 AM is midnight, 12 PM noon).
    QString hourTitle(int tag) const;
    // The locale's AM and PM texts ("AM" and "PM" when it has none).
    QStringList amPmTexts() const { return m_aAmPm; }

    // The items that show hour (0-23): the hour item's tag and the AM/PM
    // item's tag (0 AM, 1 PM; always 0 in the 24-hour form).
    struct CShown {
        int hourTag;
        int amPmTag;
    };
    CShown show(int hour) const;
    // The stored hour of the chosen items.
    int hourFromItems(int hourTag, int amPmTag) const;

    // Whether a QLocale time format holds an AM/PM field ("AP", "ap", "A",
    // "a"), outside its quoted texts.
    static bool formatHasAmPm(const QString& format);

private:
    bool m_bTwelveHour;
    QStringList m_aAmPm;
};

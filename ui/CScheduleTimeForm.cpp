/*
 * Converts between an hour of 0 to 23 and the tags of an hour item and an AM/PM item; the locale's
 * short time format decides once, at construction, which form applies.
 */
#include "ui/CScheduleTimeForm.h"

CScheduleTimeForm::CScheduleTimeForm(const QLocale& locale)
    : m_bTwelveHour(formatHasAmPm(locale.timeFormat(QLocale::ShortFormat))) {
    const QString am = locale.amText();
    const QString pm = locale.pmText();
    m_aAmPm =
        (am.isEmpty() || pm.isEmpty()) ? QStringList{QStringLiteral("AM"), QStringLiteral("PM")} : QStringList{am, pm};
}

QString CScheduleTimeForm::hourTitle(int tag) const {
    // Tag 0 is the first hour of either half of the day, which a twelve-hour clock writes as 12.
    if (m_bTwelveHour && tag == 0)
        return QStringLiteral("12");
    return QString::number(tag);
}

CScheduleTimeForm::CShown CScheduleTimeForm::show(int hour) const {
    if (!m_bTwelveHour)
        return {hour, 0};
    // 15 is shown as tags 3 and 1, and hourFromItems gives 3 + 12 * 1 = 15 back; noon becomes 0
    // and 1.
    if (hour >= 12)
        return {hour - 12, 1};
    return {hour, 0};
}

int CScheduleTimeForm::hourFromItems(int hourTag, int amPmTag) const {
    return m_bTwelveHour ? hourTag + 12 * amPmTag : hourTag;
}

bool CScheduleTimeForm::formatHasAmPm(const QString& format) {
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;  // "''" toggles twice: a literal quote
        else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
            return true;
    }
    return false;
}

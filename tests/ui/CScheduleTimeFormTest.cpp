/*
 * Checks how an hour from 0 to 23 is shown and chosen in a form that follows the locale. The
 * locale's time format decides between 12 and 24 hours, show splits an hour into item tags, and
 * hourFromItems joins the tags again. The tests cover that decision, the parsing behind it and the
 * round trip for both forms.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "ui/CScheduleTimeForm.h"

TEST(ScheduleTimeFormTest, TheLocaleDecidesTheForm) {
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        bool twelveHour;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, true}, {QLocale::English, QLocale::UnitedKingdom, false},
        {QLocale::German, QLocale::Germany, false},      {QLocale::French, QLocale::France, false},
        {QLocale::Korean, QLocale::SouthKorea, true},
    };
    for (const auto& c : cases) {
        const QLocale locale(c.language, c.territory);
        const CScheduleTimeForm form(locale);
        EXPECT_EQ(form.isTwelveHour(), c.twelveHour) << locale.name().toStdString();
        EXPECT_EQ(form.hourCount(), c.twelveHour ? 12 : 24);
        if (c.twelveHour) {
            EXPECT_EQ(form.amPmTexts(), QStringList({locale.amText(), locale.pmText()}));
        }
    }
}

// Only an "a" or "A" outside single quotes is an AM/PM field, so the one in 'at' does not count. A
// doubled quote inside quoted text is a literal quote: in "h:mm' o''clock' A" the quoting lasts
// until after "clock", and the final A is a field.
TEST(ScheduleTimeFormTest, AmPmFieldsOutsideQuotes) {
    const struct {
        const char* format;
        bool amPm;
    } cases[] = {
        {"h:mm AP", true},
        {"h:mm ap", true},
        {"a h:mm", true},
        {"HH:mm", false},
        {"H 'Uhr' mm", false},
        {"HH'h'mm 'at' ", false},
        {"h:mm' o''clock' A", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CScheduleTimeForm::formatHasAmPm(QString::fromUtf8(c.format)), c.amPm) << c.format;
}

// In the 12-hour form the tag is the hour modulo 12 and the second tag is 1 from noon on. Hour 18
// shows as 6 and 1, and 6 + 12 gives 18 back.
TEST(ScheduleTimeFormTest, HoursShownAndChosen) {
    const CScheduleTimeForm twelve(QLocale(QLocale::English, QLocale::UnitedStates));
    const CScheduleTimeForm twentyFour(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        int hour;
        int hourTag12;
        int amPm;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {11, 11, 0}, {12, 0, 1}, {13, 1, 1}, {18, 6, 1}, {23, 11, 1}};
    for (const auto& c : cases) {
        const auto shown = twelve.show(c.hour);
        EXPECT_EQ(shown.hourTag, c.hourTag12) << c.hour;
        EXPECT_EQ(shown.amPmTag, c.amPm) << c.hour;
        EXPECT_EQ(twelve.hourFromItems(c.hourTag12, c.amPm), c.hour);
        EXPECT_EQ(twentyFour.show(c.hour).hourTag, c.hour);
        EXPECT_EQ(twentyFour.hourFromItems(c.hour, 1), c.hour);  // no AM/PM in the 24-hour form
    }
    // Tag 0 stands for both midnight and noon, so its title is "12" in this form but "0" in the
    // 24-hour one.
    EXPECT_EQ(twelve.hourTitle(0), QStringLiteral("12"));
    EXPECT_EQ(twelve.hourTitle(6), QStringLiteral("6"));
    EXPECT_EQ(twentyFour.hourTitle(0), QStringLiteral("0"));
    EXPECT_EQ(twentyFour.hourTitle(18), QStringLiteral("18"));
}

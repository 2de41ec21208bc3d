/*
 * Checks the size limit choices and the custom field beside them. Presets map a tag to a title and
 * a limit and back, while custom text is read and written in units a thousand times larger than
 * the stored limit. Zero means unlimited throughout, and text that cannot be used as a size also
 * ends there.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "ui/CSizeLimitPresets.h"

// Custom and unknown tags have no value at all, which differs from the 0 of Unlimited.
TEST(SizeLimitPresetsTest, PresetsAndTheirLimits) {
    const struct {
        int tag;
        const char* title;
        std::optional<quint64> value;
    } cases[] = {
        {0, "Unlimited", 0},       {1, "650MB CD", 650000},     {2, "700MB CD", 700000}, {3, "2.3GB DVD", 2240000},
        {4, "4.7GB DVD", 4580000}, {5, "Custom", std::nullopt}, {6, "", std::nullopt},   {-1, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSizeLimitPresets::title(c.tag), QString::fromUtf8(c.title)) << c.tag;
        EXPECT_EQ(CSizeLimitPresets::valueForTag(c.tag), c.value) << c.tag;
        // Tests whether a value is present, not whether it is nonzero, so the 0 of Unlimited is
        // also mapped back to its tag.
        if (c.value) {
            EXPECT_EQ(CSizeLimitPresets::tagForLimit(*c.value), c.tag);
        }
    }
    // A limit that equals no preset exactly selects Custom.
    EXPECT_EQ(CSizeLimitPresets::tagForLimit(1500000), int(CSizeLimitPresets::tagCustom));
    EXPECT_EQ(CSizeLimitPresets::tagForLimit(1), int(CSizeLimitPresets::tagCustom));
}

// Text is multiplied by 1000: "1.5" gives 1500, while "0.0004" gives 0.4 and ends as 0. Trailing
// letters, negative numbers and the words for infinity and not-a-number all give 0.
TEST(SizeLimitPresetsTest, CustomFieldTextsAndLimits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* text;
        const QLocale* locale;
        quint64 limit;
    } cases[] = {
        {"1500", &english, 1500000}, {" 1500 ", &english, 1500000}, {"1.5", &english, 1500}, {"1,5", &german, 1500},
        {"1.5", &german, 1500},   // the C form is understood in any locale
        {"0.0004", &english, 0},  // below one unit
        {"-5", &english, 0},         {"abc", &english, 0},          {"", &english, 0},       {"12abc", &english, 0},
        {"inf", &english, 0},        {"nan", &english, 0},          {"1e30", &english, 0},  // more than any disk:
                                                                                            // unlimited
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSizeLimitPresets::limitFromCustomText(QString::fromUtf8(c.text), *c.locale), c.limit)
            << c.text << " in " << c.locale->name().toStdString();

    // Writing divides by 1000 and keeps up to three decimals, so no digit of the limit is lost.
    // Thousands are not grouped, as "9000000" shows.
    EXPECT_EQ(CSizeLimitPresets::customTextForLimit(1500000, english), QStringLiteral("1500"));
    EXPECT_EQ(CSizeLimitPresets::customTextForLimit(1234567, english), QStringLiteral("1234.567"));
    EXPECT_EQ(CSizeLimitPresets::customTextForLimit(1234567, german), QStringLiteral("1234,567"));
    EXPECT_EQ(CSizeLimitPresets::customTextForLimit(9000000000, english), QStringLiteral("9000000"));
    // What the field shows reads back as the same limit.
    for (quint64 limit : {quint64(1), quint64(1500), quint64(1234567), quint64(9000000000)})
        EXPECT_EQ(CSizeLimitPresets::limitFromCustomText(CSizeLimitPresets::customTextForLimit(limit, german), german),
                  limit);
}

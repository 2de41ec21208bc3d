#pragma once
// The archive size limits the settings panel offers, in the unit of a
// backup's size limit (1024 bytes): "Unlimited", two CDs, two DVDs, and
// "Custom", whose field holds thousands of that unit (about megabytes).
#include <QLocale>
#include <QString>
#include <optional>

class CSizeLimitPresets {
public:
    enum { tagUnlimited = 0, tagCustom = 5, tagCount = 6 };

    // The pop-up item's title (localised where the words are).
    static QString title(int tag);
    // The limit a preset stands for (tags 0-4); none for "Custom" and
    // unknown tags.
    static std::optional<quint64> valueForTag(int tag);
    // The preset showing limit, or tagCustom.
    static int tagForLimit(quint64 limit);
    // The limit of a custom field: its number times 1000, in the locale's
    // form or the C form; negative, non-numeric and too large entries
    // give 0 (unlimited).
    static quint64 limitFromCustomText(const QString& text, const QLocale& locale = QLocale());
    // What the custom field shows for limit: limit / 1000 as a real number.
    static QString customTextForLimit(quint64 limit, const QLocale& locale = QLocale());
};

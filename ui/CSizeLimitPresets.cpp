/*
 * Maps the tags of the size limit pop-up to limits and back, and converts the custom field's text
 * to and from a limit. The preset table is indexed by tag and the loops stop at tagCustom, so a
 * new preset needs a table row and a change of the header's tag numbers together.
 */
#include "ui/CSizeLimitPresets.h"

#include <cmath>
#include <limits>

#include "platform/CStrings.h"

namespace {

struct CPreset {
    const char* title;
    bool localized;
    quint64 value;
};

const CPreset kPresets[] = {
    {"Unlimited", true, 0},        {"650MB CD", false, 650000},   {"700MB CD", false, 700000},
    {"2.3GB DVD", false, 2240000}, {"4.7GB DVD", false, 4580000},
};

// The largest limit whose byte count tar can still hold (a signed 64-bit
// number of bytes).
constexpr quint64 kLargestLimit = quint64(std::numeric_limits<qint64>::max() / 1024);

QLocale withoutGroups(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

QString CSizeLimitPresets::title(int tag) {
    if (tag == tagCustom)
        return CStrings::localized("Custom");
    if (tag < 0 || tag >= tagCustom)
        return QString();
    const CPreset& preset = kPresets[tag];
    return preset.localized ? CStrings::localized(preset.title) : QString::fromLatin1(preset.title);
}

std::optional<quint64> CSizeLimitPresets::valueForTag(int tag) {
    if (tag < 0 || tag >= tagCustom)
        return std::nullopt;
    return kPresets[tag].value;
}

// An exact match is needed: 650000 gives tag 1, while 650001 gives tagCustom.
int CSizeLimitPresets::tagForLimit(quint64 limit) {
    for (int tag = 0; tag < tagCustom; ++tag) {
        if (kPresets[tag].value == limit)
            return tag;
    }
    return tagCustom;
}

quint64 CSizeLimitPresets::limitFromCustomText(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double number = withoutGroups(locale).toDouble(trimmed, &ok);
    if (!ok)
        number = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number) || number <= 0)
        return 0;
    // "1.5" gives 1500. The range is checked on the double, since casting a value beyond the
    // integer's range is undefined; any fraction left is cut off.
    const double limit = number * 1000.0;
    if (limit >= double(kLargestLimit))
        return 0;
    return quint64(limit);
}

// A limit of 650000 shows as 650.
QString CSizeLimitPresets::customTextForLimit(quint64 limit, const QLocale& locale) {
    return withoutGroups(locale).toString(double(limit) / 1000.0, 'f', QLocale::FloatingPointShortest);
}

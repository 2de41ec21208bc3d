/*
 * Sorts status lines by their wording alone. One function maps the fixed endings and beginnings of
 * a line to an outcome; the other tells whether a line fits one of four build messages, whatever
 * backup name it carries. Neither keeps state.
 */
#include "registry/CStatusOutcome.h"

#include "platform/CStrings.h"

namespace {

// Whether text has the form of format, "%@" standing for any text.
bool matchesFormat(const QString& text, const char* format) {
    const QString localized = CStrings::localized(format);
    const qsizetype hole = localized.indexOf(QLatin1String("%@"));
    if (hole < 0)
        return text == localized;
    const QString head = localized.left(hole);
    const QString tail = localized.mid(hole + 2);
    // The length test keeps head and tail from sharing characters: a text with a single quote
    // mark, Building of backup archive " has failed, passes both other tests but is one character
    // too short. An empty name still matches.
    return text.size() >= head.size() + tail.size() && text.startsWith(head) && text.endsWith(tail);
}

}  // namespace

CStatusOutcome::Kind CStatusOutcome::classify(const QString& text) {
    if (text.endsWith(QLatin1String("has succeeded")))
        return succeeded;
    if (text.endsWith(QLatin1String("has completed with warnings or errors...")))
        return warnings;
    // The start failure is tested by its beginning, as the quoted name comes last.
    if (text.endsWith(QLatin1String("has failed")) || text.startsWith(QLatin1String("Failed to start")) ||
        text.endsWith(QLatin1String("was not found.")))
        return failed;
    if (text == QLatin1String("Terminated"))
        return terminated;
    return none;
}

bool CStatusOutcome::isBuildOutcome(const QString& text) {
    return matchesFormat(text, "Building of backup archive \"%@\" has succeeded") ||
           matchesFormat(text, "Building of backup archive \"%@\" has completed with warnings or errors...") ||
           matchesFormat(text, "Building of backup archive \"%@\" has failed") ||
           matchesFormat(text, "Failed to start building of backup \"%@\".");
}

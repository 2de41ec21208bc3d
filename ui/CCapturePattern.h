#pragma once
// Exclude patterns captured from a chosen file. Rule 0 makes "*.<ext>" of
// its extension, rule 1 "<name>.*" of its name without the extension,
// rule 2 the whole name. The pattern filter reads "|"-separated shell
// patterns, so the parts taken from the name are escaped: a name holding
// "*", "?", "[" or "\" still matches only itself, and a "|" (which would
// split the pattern) is matched by "?".
#include <QString>

class CCapturePattern {
public:
    enum Rule { ruleExtension = 0, ruleBaseName = 1, ruleFileName = 2 };

    // The pattern for the file at path by rule; a null string for a rule
    // outside 0-2 or a path without a name. A name without an extension
    // (a leading dot does not start one) gives the name itself by rules 0
    // and 1, which could not catch the file otherwise.
    static QString makePattern(const QString& path, int rule);
    // The pattern field after a capture: with combine on, a field holding
    // other patterns gets the new one appended as "old|new" (not when one
    // of its pieces already is it); otherwise the new pattern alone.
    static QString combine(const QString& current, const QString& captured, bool combineWithPrevious);
    // name with the characters the pattern filter would read as wildcards
    // or separators made literal.
    static QString escapeName(const QString& name);
};

#pragma once
// What a status line says about the end of an operation: the engine ends
// every build, restore and listing with a line that says it succeeded,
// completed with warnings or errors, failed (or did not start), or was
// terminated. The command line counts them for its exit status; the window
// tells the desktop when a build it ran in the background has ended.
#include <QString>

class CStatusOutcome {
public:
    enum Kind { none, succeeded, warnings, failed, terminated };

    static Kind classify(const QString& text);
    // Whether text is the line that ends a build (its outcome, or the
    // line saying that it did not start).
    static bool isBuildOutcome(const QString& text);
};

#pragma once
// Why a folder that should hold files is of no use although it (or a
// folder on its way) is there: it cannot be entered. Told apart from a
// folder that cannot be made.
#include <QString>

class CFolderAccess {
public:
    // "The folder \"...\" cannot be entered: permission denied." naming the
    // first folder of the path this user cannot enter; an empty text when
    // every folder there can be entered (the rest may be missing, or a file
    // may stand in the way).
    static QString problem(const QString& folder);
};

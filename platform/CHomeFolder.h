#pragma once
// The user's home folder: $HOME, read at each call so that tests (and the
// command line) can point every per-user path at another folder.
#include <QString>

class CHomeFolder {
public:
    static QString path();
};

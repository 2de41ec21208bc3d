#pragma once
// The user's home folder: $HOME, read at each call so that tests (and the
// command line) can point every per-user path at another folder.
#include <QString>

class CHomeFolder {
public:
    static QString path();
    // A path as the user reads it: inside the home folder written from "~"
    // ("~/Restored"), any other path as it is.
    static QString abbreviated(const QString& path);
};

#pragma once
// The running applications of this user, as bundles: for every process of
// the same user whose executable lies in NAME.app/Contents/MacOS/, the path
// of that bundle (read from /proc). Which application a bundle is, is told
// by its Info dictionary, which the caller reads.
#include <QStringList>

class CRunningApps {
public:
    // Bundle paths of the running processes of this user, without repeats,
    // leaving out this process.
    static QStringList bundlePaths();
};

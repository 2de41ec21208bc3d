#pragma once
// Runs a piece of a test as an ordinary user. Tests that check how the
// program meets a read-only folder must not run as root, who may write
// anywhere: as root, fn runs in a forked child that has dropped to the user
// "nobody" (65534). fn answers an exit code (0 for success); the folders it
// touches must be reachable by that user (see makeReachable).
#include <QString>
#include <functional>

int runUnprivileged(const std::function<int()>& fn);
// Opens path and its parents up to "/" for others to traverse (and path for
// reading), so the unprivileged child can reach it.
void makeReachable(const QString& path);
// The permission bits of path (a final link not followed), -1 when it is missing.
int modeOf(const QString& path);

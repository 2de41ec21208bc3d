#pragma once
// Real mounts for the volume tests, without touching the machine's folders:
// runs fn in a forked child that has its own mount namespace and, as its
// root, a fresh empty tmpfs (with /proc), so the child can make /Volumes,
// /media, /run/media and /mnt and mount small tmpfs volumes on them. All of
// it disappears with the child. Needs root (CI runs as root).
//
// fn answers its observations, one line each; they come back to the test,
// which compares them with what it expects. Returns false (with the reason
// in *whyNot) when the sandbox cannot be made here; a child that crashes
// comes back as an observation that no test expects.
#include <QString>
#include <QStringList>
#include <functional>

bool runInMountSandbox(const std::function<QStringList()>& fn, QStringList& observations, QString* whyNot);
// In the sandbox: makes folder (and its parents) and mounts a 1 MiB tmpfs on it.
bool sandboxMount(const QString& folder);

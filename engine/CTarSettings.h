#pragma once
// What the tar command lines depend on besides the task itself: the tool,
// the environment tar runs in, and three preferences. The program gives
// them to CTarCommand through a source it installs (the registry's
// preferences); without one, the defaults below hold.
#include <QProcessEnvironment>
#include <QString>

struct CTarSettings {
    // The configured tar tool; null for the default, "/usr/bin/gnutar".
    QString toolPath;
    // The environment tar starts from (CTarCommand::environment adjusts it);
    // empty for the program's own, read only when a task starts.
    QProcessEnvironment environment;
    // "KeepExtendedAttributes": builds and restores keep extended attributes and ACLs.
    bool keepExtendedAttributes = true;
    // "ParallelGzip": pigz compresses and reads gzip archives when installed.
    bool parallelGzip = true;
    // "PrivateBackups": builds write their archives for the owner alone.
    bool privateBackups = true;
};

#pragma once
// Starts programs in the background, detached, from an argument vector:
// never through a shell, so every character of a path is taken literally.
#include <QString>
#include <QStringList>

class CLauncher {
public:
    // Starts program with arguments; true when it started.
    static bool launchDetached(const QString& program, const QStringList& arguments);
    // Starts the executable of a bundle (Contents/MacOS/<name>, name given
    // or the bundle's name without ".app"); true when it started.
    static bool launchBundle(const QString& bundlePath, const QStringList& arguments,
                             const QString& executableName = QString());
};

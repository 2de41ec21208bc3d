#pragma once
// The application bundle around a program: a folder "NAME.app" holding
// Contents/MacOS/<executable>, Contents/Info.plist and Contents/Resources.
// A program run outside a bundle has none (empty paths).
#include <QString>

class CMainBundle {
public:
    // The bundle folder around the executable at exePath, or "" when the
    // executable does not lie in NAME.app/Contents/MacOS/.
    static QString bundlePathForExecutable(const QString& exePath);
    // The running program's executable (from /proc/self/exe).
    static QString executablePath();
    // The bundle around the running program, or "".
    static QString mainBundlePath();
    // Paths inside a bundle ("" for no bundle).
    static QString infoPlistPath(const QString& bundlePath);
    static QString resourcesPath(const QString& bundlePath);
    static QString executableFolder(const QString& bundlePath);
};

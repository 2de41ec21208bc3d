#include "platform/CMainBundle.h"

#include <QDir>
#include <QFileInfo>

QString CMainBundle::bundlePathForExecutable(const QString& exePath) {
    if (exePath.isEmpty())
        return {};
    QDir macOS = QFileInfo(exePath).absoluteDir();
    if (macOS.dirName() != QLatin1String("MacOS") || !macOS.cdUp())
        return {};
    if (macOS.dirName() != QLatin1String("Contents") || !macOS.cdUp())
        return {};
    if (!macOS.dirName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        return {};
    return macOS.absolutePath();
}

QString CMainBundle::executablePath() {
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target;
}

QString CMainBundle::mainBundlePath() {
    return bundlePathForExecutable(executablePath());
}

QString CMainBundle::infoPlistPath(const QString& bundlePath) {
    return bundlePath.isEmpty() ? QString() : bundlePath + QStringLiteral("/Contents/Info.plist");
}

QString CMainBundle::resourcesPath(const QString& bundlePath) {
    return bundlePath.isEmpty() ? QString() : bundlePath + QStringLiteral("/Contents/Resources");
}

QString CMainBundle::executableFolder(const QString& bundlePath) {
    return bundlePath.isEmpty() ? QString() : bundlePath + QStringLiteral("/Contents/MacOS");
}

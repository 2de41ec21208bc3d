/*
 * Works out bundle folders from path text: nothing here checks that a bundle's folders exist.
 * mainBundlePath() takes the kernel's link to the running executable and strips the three levels
 * below the .app folder.
 */
#include "platform/CMainBundle.h"

#include <QDir>
#include <QFileInfo>

QString CMainBundle::bundlePathForExecutable(const QString& exePath) {
    if (exePath.isEmpty())
        return {};
    // By name alone: the bundle is NAME.app/Contents/MacOS/<executable>.
    QStringList parts = QDir::cleanPath(QFileInfo(exePath).absoluteFilePath()).split(QLatin1Char('/'));
    // Three parts are taken off below and last() still needs one, hence four.
    // /opt/Tool.app/Contents/MacOS/Tool splits into six, the first one empty.
    if (parts.size() < 4)
        return {};
    parts.removeLast();
    if (parts.takeLast() != QLatin1String("MacOS") || parts.takeLast() != QLatin1String("Contents"))
        return {};
    // A folder named just .app has no name before the suffix and is no bundle.
    if (!parts.last().endsWith(QLatin1String(".app"), Qt::CaseInsensitive) || parts.last().size() <= 4)
        return {};
    return parts.join(QLatin1Char('/'));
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

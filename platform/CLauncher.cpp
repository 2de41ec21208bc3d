/*
 * Starts executables detached through QProcess; a bundle is first turned into the path of its
 * executable, then takes the same way.
 */
#include "platform/CLauncher.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/CMainBundle.h"

bool CLauncher::launchDetached(const QString& program, const QStringList& arguments) {
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The child outlives the caller, so it must not read from the caller's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

bool CLauncher::launchBundle(const QString& bundlePath, const QStringList& arguments, const QString& executableName) {
    if (bundlePath.isEmpty())
        return false;
    QString name = executableName;
    if (name.isEmpty()) {
        // /opt/Tool.app gives Tool, so Contents/MacOS/Tool is started.
        name = QFileInfo(bundlePath).fileName();
        if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
            name.chop(4);
    }
    return launchDetached(CMainBundle::executableFolder(bundlePath) + QLatin1Char('/') + name, arguments);
}

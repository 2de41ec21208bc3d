// The login agent as a login item: the "loginwindow" list of the user's
// preferences and, in step with it, an XDG autostart entry, so that a Linux
// desktop session really starts the agent at login.
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/CHomeFolder.h"
#include "platform/CLauncher.h"
#include "platform/CPath.h"
#include "platform/CRunningApps.h"
#include "platform/CSessionLock.h"
#include "registry/CBackupContainer.h"
#include "registry/CPreferencesDomain.h"

namespace {

const QString kLoginItemsKey = QStringLiteral("AutoLaunchedApplicationDictionary");
const QString kAgentBundleName = QStringLiteral("VelmoraKastellAgent.app");
const QString kAgentExecutable = QStringLiteral("VelmoraKastellAgent");

// One argument of a desktop entry's Exec key: quoted, with the characters
// that are special inside quotes escaped, and then escaped once more as a
// string value of the file ("%" doubled for the field codes).
QString desktopExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

bool writeAutostartEntry(const QString& path, const QString& agentExecutable) {
    QDir().mkpath(CPath::deletingLastComponent(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Velmora Kastell Agent\n"
                              "Comment=Starts Velmora Kastell when a scheduled backup is due\n"
                              "Exec=%1\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopExecArgument(agentExecutable));
    file.write(entry.toUtf8());
    return file.commit();
}

}  // namespace

QString CBackupContainer::getAgentPath() const {
    if (m_sAppFullPath.isEmpty())
        return QString();
    return CPath::join(m_sAppFullPath, QStringLiteral("Contents/Resources/") + kAgentBundleName);
}

QString CBackupContainer::getAutostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = CHomeFolder::path() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/VelmoraKastellAgent.desktop");
}

QString CBackupContainer::getAgentLockName() {
    return QStringLiteral("agent");
}

bool CBackupContainer::installAgentLoginItem() {
    const QString agentPath = getAgentPath();
    const bool wanted = m_bUseAgent && !agentPath.isEmpty();

    // Every earlier installation goes, wherever it lay; other login items stay.
    CPreferencesDomain loginWindow(QStringLiteral("loginwindow"));
    const QVariant current = loginWindow.copyValue(kLoginItemsKey);
    QVariantList items = current.typeId() == QMetaType::QVariantList ? current.toList() : QVariantList();
    if (current.isValid() || wanted) {
        // A missing list is made here: a Linux session starts without one.
        QVariantList kept;
        for (const QVariant& item : items) {
            const QVariant path =
                item.typeId() == QMetaType::QVariantMap ? item.toMap().value(QStringLiteral("Path")) : QVariant();
            if (path.typeId() == QMetaType::QString && path.toString().endsWith(kAgentBundleName))
                continue;
            kept.append(item);
        }
        if (wanted)
            kept.append(QVariantMap{{QStringLiteral("Hide"), false}, {QStringLiteral("Path"), agentPath}});
        loginWindow.setValue(kLoginItemsKey, kept);
        loginWindow.synchronize();
    }

    const QString autostart = getAutostartEntryPath();
    const QString executable = CPath::join(agentPath, QStringLiteral("Contents/MacOS/") + kAgentExecutable);
    if (wanted)
        writeAutostartEntry(autostart, executable);
    else
        QFile::remove(autostart);

    if (!wanted)
        return false;
    // One agent per user: the one started at an earlier quit (or at login)
    // still waits for the application to end, and does the job. It holds
    // the agent's session lock (an agent of an older version is found by
    // its bundle).
    if (CSessionLock::isHeld(getAgentLockName()))
        return false;
    const QString cleanAgent = QDir::cleanPath(agentPath);
    for (const QString& running : CRunningApps::bundlePaths()) {
        if (QDir::cleanPath(running) == cleanAgent)
            return false;
    }
    return CLauncher::launchBundle(agentPath, {}, kAgentExecutable);
}

#include "agent/CAgent.h"

#include "agent/CAgentNotifier.h"
#include "platform/CLauncher.h"
#include "platform/CRunningApps.h"
#include "platform/CSingleInstance.h"
#include "registry/CBackupContainer.h"
#include "registry/CBundleInfo.h"

namespace {

int fromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

QString CAgent::applicationIdentifier() {
    // Read once per bundle path: a tick reads no files.
    static QString s_sBundle;
    static QString s_sIdentifier;
    const QString bundle = CBackupContainer::m_globalBackupContainer.m_sAppFullPath;
    if (bundle.isEmpty())
        return CBackupContainer::getApplicationID();
    if (bundle != s_sBundle || s_sIdentifier.isEmpty()) {
        const QVariant value = CBundleInfo::objectForInfoDictionaryKey(bundle, QStringLiteral("CFBundleIdentifier"));
        s_sBundle = bundle;
        s_sIdentifier = value.typeId() == QMetaType::QString && !value.toString().isEmpty()
                            ? value.toString()
                            : CBackupContainer::getApplicationID();
    }
    return s_sIdentifier;
}

bool CAgent::isKastellLaunched() {
    // The application's own single-instance lock: exactly what keeps a
    // second application of this session from starting.
    if (CSingleInstance::isRunning())
        return true;
    const QString identifier = applicationIdentifier();
    for (const QString& bundle : CRunningApps::bundlePaths()) {
        const QVariant value = CBundleInfo::objectForInfoDictionaryKey(bundle, QStringLiteral("CFBundleIdentifier"));
        if (value.typeId() == QMetaType::QString && value.toString() == identifier)
            return true;
    }
    return false;
}

bool CAgent::launchKastell() {
    // Without a known bundle there is nothing to start: Linux has no
    // registry of applications by name to ask instead.
    const QString bundle = CBackupContainer::m_globalBackupContainer.m_sAppFullPath;
    return CLauncher::launchBundle(bundle, {QStringLiteral("-hide")}, QStringLiteral("Velmora Kastell"));
}

bool CAgent::processLoop() {
    if (isKastellLaunched())
        return false;
    if (CBackupContainer::m_globalBackupContainer.isHaveToBuildScheduledBackups())
        return !launchKastell();
    // Alone, the agent is the one to say that a backup is overdue.
    CAgentNotifier::notifyOverdueBackups();
    return true;
}

int CAgent::tickMilliseconds() {
    return fromEnvironment("VK_AGENT_TICK_MS", 10000);
}

int CAgent::waitMilliseconds() {
    return fromEnvironment("VK_AGENT_WAIT_MS", 20000);
}

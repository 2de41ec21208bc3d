/*
 * Takes the notices due at the current time and tries each one over D-Bus; a notice that is not
 * delivered becomes one log line, title and text joined. Built without VK_AGENT_DBUS, notify
 * answers false for every notice, so they all go to the log.
 */
#include "agent/CAgentNotifier.h"

#include <QDateTime>

#include "platform/CStrings.h"
#include "platform/CSystemLog.h"
#include "registry/CBackupContainer.h"
#include "registry/COverdueNotices.h"

#ifdef VK_AGENT_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

bool CAgentNotifier::notify(const QString& title, const QString& text) {
#ifdef VK_AGENT_DBUS
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A service counts only while it has an owner on the bus; one the bus could start on demand
    // does not.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    call << CStrings::localized("Velmora Kastell") << uint(0) << QStringLiteral("dialog-warning") << title << text
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), CBackupContainer::getApplicationID()}}
         << int(-1);
    // Waits for the answer: the agent may quit right after.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
#else
    Q_UNUSED(title);
    Q_UNUSED(text);
    return false;
#endif
}

int CAgentNotifier::notifyOverdueBackups() {
    const QList<COverdueNotices::CNotice> notices = COverdueNotices::take(QDateTime::currentDateTime());
    for (const COverdueNotices::CNotice& notice : notices) {
        // An error reply, or no answer within 5 seconds, also ends in the log. The returned count
        // includes logged notices.
        if (!notify(notice.title, notice.text))
            CSystemLog::info(notice.title + QStringLiteral(": ") + notice.text);
    }
    return int(notices.size());
}

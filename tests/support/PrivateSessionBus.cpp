/*
 * Starts a dbus-daemon, takes its address from the first line it prints and puts that in the
 * environment for the programs started later. serve then claims the notification name on that bus,
 * and invoke sends a user's choice as a signal over the same connection, so serve has to come
 * first.
 */
#include "PrivateSessionBus.h"

#include <QDBusMessage>

uint NotificationService::Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap&, int) {
    m_aShown.append({summary, body, actions});
    // The id is the new length of the list: the first notification gets 1 and lies at index 0.
    return uint(m_aShown.size());
}

PrivateSessionBus::PrivateSessionBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
        return;
    m_sAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_sAddress.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("vk-test-notifications"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

bool PrivateSessionBus::serve(NotificationService* service) {
    m_connection = QDBusConnection::connectToBus(m_sAddress, QStringLiteral("vk-test-notifications"));
    // The object is registered before the name, so a client that sees the name finds the object
    // already there.
    return m_connection.isConnected() &&
           m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service,
                                       QDBusConnection::ExportAllSlots) &&
           m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void PrivateSessionBus::invoke(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The order sets the signal's signature: the id first, then the action key.
    signal << id << action;
    m_connection.send(signal);
}

#pragma once
// A private session bus with a notification service, as a desktop has: a
// dbus-daemon of the test's own, whose address replaces the session's
// (DBUS_SESSION_BUS_ADDRESS) while it lives, so child processes use it too,
// and a stand-in for org.freedesktop.Notifications that records what it
// was asked to show.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary, body;
        QStringList actions;
    };
    QList<Shown> m_aShown;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int);
};

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    bool isUp() const { return !m_sAddress.isEmpty(); }
    QString address() const { return m_sAddress; }
    // Serves service as org.freedesktop.Notifications on the bus.
    bool serve(NotificationService* service);
    // The user chose an action of a notification.
    void invoke(uint id, const QString& action);

private:
    QProcess m_daemon;
    QString m_sAddress;
    QByteArray m_savedAddress;
    QDBusConnection m_connection{QString()};
};

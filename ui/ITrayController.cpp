/*
 * Gives the hidden application a presence on the desktop through a tray icon with a menu, and
 * through notifications. Menu choices and icon clicks only emit signals; the work is left to
 * whoever is connected. A notification goes to the session bus service first and falls back to the
 * icon's balloon if notifyDesktop returns false. For one with a "Show Log" action, the id in the
 * service's reply is remembered, and actionInvoked later matches the user's choice against it. The
 * tooltip text is kept apart from the icon, which may be made later or not at all.
 */
#include "ui/ITrayController.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/CStrings.h"
#include "ui/IImages.h"

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
// Sent as the action's key and compared again when the service reports the choice, so both ends
// must use this constant.
const QString kShowLogAction = QStringLiteral("show-log");

// Negative means ask the desktop; otherwise 1 means yes and any other value no. Only
// isTrayAvailable reads it: setShown asks the desktop directly.
int g_nTrayForTesting = -1;

// The session bus of the current environment: a connection of its own per
// bus address, made from the address itself (the D-Bus library keeps the
// first session address it saw for the life of the process).
QDBusConnection sessionBus() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // The address is part of the name, so a changed address gets a connection of its own.
    // notifyDesktop also uses this name to remember where it already listens.
    const QString name = QStringLiteral("vk-notifications-") + address;
    if (address.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(address, name);
}

}  // namespace

bool ITrayController::isTrayAvailable() {
    if (g_nTrayForTesting >= 0)
        return g_nTrayForTesting == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void ITrayController::setTrayAvailableForTesting(int available) {
    g_nTrayForTesting = available;
}

// Sends a notification through the desktop's service; false when the
// session has none.
bool ITrayController::notifyDesktop(const QString& title, const QString& text, const QString& icon, bool showLog) {
    QDBusConnection bus = sessionBus();
    // The service must be running on the bus at this moment; otherwise the caller turns to the
    // balloon.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kNotifyService))
        return false;
    // Listens once per connection, and before the call is sent, so that a quick choice by the user
    // is not missed. The empty service name accepts the signal from any sender.
    if (showLog && !m_aListening.contains(bus.name())) {
        bus.connect(QString(), kNotifyPath, kNotifyService, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        m_aListening.insert(bus.name());
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService, QStringLiteral("Notify"));
    QStringList actions;
    // The list alternates key and label: the key comes back in the signal, the label is what the
    // user sees.
    if (showLog)
        actions << kShowLogAction << CStrings::localized("Show Log");
    // The argument types form the D-Bus signature, hence the explicit uint and int. The 0 means
    // that no earlier notification is replaced, and -1 leaves the display time to the service.
    call << QGuiApplication::applicationDisplayName() << uint(0) << icon << title << text << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}} << int(-1);
    if (!showLog)
        return bus.send(call);  // nothing waits for the answer
    // The id is known only from the reply, so it is awaited without blocking the interface. The
    // watcher is a child of this object, so its callback cannot outlive the controller.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isValid())
            m_aShowLogIds.insert(reply.value());
        done->deleteLater();
    });
    return true;
}

// The signal can also concern notifications of other programs, so the action key alone is not
// enough: the id must be one recorded from a reply.
void ITrayController::actionInvoked(uint id, const QString& action) {
    if (action == kShowLogAction && m_aShowLogIds.contains(id))
        emit showLogRequested();
}

// The menu is built at once, even where no icon can be shown. It has no parent, since a QMenu
// takes only a widget as parent, so the destructor deletes it.
ITrayController::ITrayController(QObject* parent) : QObject(parent), m_pMenu(new QMenu) {
    m_pMenu->setAccessibleName(CStrings::localized("Velmora Kastell"));
    QAction* show = m_pMenu->addAction(CStrings::localized("Show Window"));
    m_pStopAction = m_pMenu->addAction(CStrings::localized("Stop"));
    m_pMenu->addSeparator();
    QAction* quit = m_pMenu->addAction(CStrings::localized("Quit"));
    connect(show, &QAction::triggered, this, &ITrayController::showWindowRequested);
    connect(m_pStopAction, &QAction::triggered, this, &ITrayController::stopRequested);
    connect(quit, &QAction::triggered, this, &ITrayController::quitRequested);
    m_pStopAction->setEnabled(false);
    m_sToolTip = QGuiApplication::applicationDisplayName();
}

ITrayController::~ITrayController() {
    // The icon does not own its context menu; it goes first, so that it never refers to a deleted
    // menu.
    delete m_pIcon;
    delete m_pMenu;
}

void ITrayController::setShown(bool shown) {
    // Records the wish even where the desktop has no tray. The icon is made on the first call that
    // finds one and is afterwards only hidden or shown.
    m_bShown = shown;
    if (shown && !m_pIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_pIcon = new QSystemTrayIcon(IImages::applicationIcon());
        m_pIcon->setContextMenu(m_pMenu);
        m_pIcon->setToolTip(m_sToolTip);
        connect(m_pIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit showWindowRequested();
        });
    }
    if (m_pIcon)
        m_pIcon->setVisible(shown);
}

void ITrayController::setStatus(const QString& status) {
    const QString name = QGuiApplication::applicationDisplayName();
    // For a status "Idle" the tooltip is the application's name followed by ": Idle"; for an empty
    // one it is the name alone.
    m_sToolTip = status.isEmpty() ? name : name + QStringLiteral(": ") + status;
    if (m_pIcon)
        m_pIcon->setToolTip(m_sToolTip);
}

void ITrayController::setStopEnabled(bool enabled) {
    m_pStopAction->setEnabled(enabled);
}

void ITrayController::notifyBuildEnded(const QString& statusLine, CTaskOutcome::Kind outcome) {
    QString title;
    switch (outcome) {
    case CTaskOutcome::succeeded:
        title = CStrings::localized("Backup built");
        break;
    case CTaskOutcome::warnings:
        title = CStrings::localized("Backup built with warnings");
        break;
    // Every outcome other than success or warnings is reported as a failure, here and in notify.
    default:
        title = CStrings::localized("Backup failed");
        break;
    }
    notify(title, statusLine, outcome, outcome != CTaskOutcome::succeeded);
}

void ITrayController::notify(const QString& title, const QString& text, CTaskOutcome::Kind outcome, bool showLog) {
    QString icon;
    QSystemTrayIcon::MessageIcon balloon = QSystemTrayIcon::Information;
    switch (outcome) {
    case CTaskOutcome::succeeded:
        icon = QStringLiteral("dialog-information");
        break;
    case CTaskOutcome::warnings:
        icon = QStringLiteral("dialog-warning");
        balloon = QSystemTrayIcon::Warning;
        break;
    default:
        icon = QStringLiteral("dialog-error");
        balloon = QSystemTrayIcon::Critical;
        break;
    }
    // Recorded before either route is tried, so the count rises even when the desktop can show
    // nothing.
    m_sLastTitle = title;
    m_sLastText = text;
    ++m_iNotifications;
    if (notifyDesktop(title, text, icon, showLog))
        return;
    if (m_pIcon && m_pIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        m_pIcon->showMessage(title, text, balloon);
}

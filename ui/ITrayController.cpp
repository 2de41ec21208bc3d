#include "ui/ITrayController.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/CStrings.h"
#include "ui/IImages.h"

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");

// Sends a notification through the desktop's service; false when the
// session has none.
bool notifyDesktop(const QString& title, const QString& text, const QString& icon) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kNotifyService))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, QStringLiteral("/org/freedesktop/Notifications"),
                                                       kNotifyService, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << uint(0) << icon << title << text << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}} << int(-1);
    // Nothing waits for the answer.
    return bus.send(call);
}

}  // namespace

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
    delete m_pIcon;
    delete m_pMenu;
}

void ITrayController::setShown(bool shown) {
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
    m_sToolTip = status.isEmpty() ? name : name + QStringLiteral(": ") + status;
    if (m_pIcon)
        m_pIcon->setToolTip(m_sToolTip);
}

void ITrayController::setStopEnabled(bool enabled) {
    m_pStopAction->setEnabled(enabled);
}

void ITrayController::notifyBuildEnded(const QString& statusLine, CTaskOutcome::Kind outcome) {
    QString title;
    QString icon;
    QSystemTrayIcon::MessageIcon balloon = QSystemTrayIcon::Information;
    switch (outcome) {
    case CTaskOutcome::succeeded:
        title = CStrings::localized("Backup built");
        icon = QStringLiteral("dialog-information");
        break;
    case CTaskOutcome::warnings:
        title = CStrings::localized("Backup built with warnings");
        icon = QStringLiteral("dialog-warning");
        balloon = QSystemTrayIcon::Warning;
        break;
    default:
        title = CStrings::localized("Backup failed");
        icon = QStringLiteral("dialog-error");
        balloon = QSystemTrayIcon::Critical;
        break;
    }
    m_sLastTitle = title;
    m_sLastText = statusLine;
    ++m_iNotifications;
    if (notifyDesktop(title, statusLine, icon))
        return;
    if (m_pIcon && m_pIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        m_pIcon->showMessage(title, statusLine, balloon);
}

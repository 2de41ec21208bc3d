#pragma once
// While the application runs hidden (started by the login agent for a
// scheduled build), an icon in the desktop's system tray, where the desktop
// has one: the status line as its tooltip, and a menu with Show Window,
// Stop and Quit. And a desktop notification when a build ends while the
// window is hidden, saying whether it succeeded, completed with warnings
// or failed (through the desktop's notification service, or the tray icon's
// balloon where there is no such service).
#include <QObject>
#include <QString>

#include "platform/CTaskOutcome.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

class ITrayController : public QObject {
    Q_OBJECT
public:
    explicit ITrayController(QObject* parent = nullptr);
    ~ITrayController() override;

    // Shows the icon (when the desktop has a tray) or takes it away.
    void setShown(bool shown);
    bool isShown() const { return m_bShown; }
    // The tooltip: the application's name and the status line.
    void setStatus(const QString& status);
    QString toolTip() const { return m_sToolTip; }
    // Enables the Stop item.
    void setStopEnabled(bool enabled);
    QMenu* menu() const { return m_pMenu; }

    // Tells the desktop how a build ended.
    void notifyBuildEnded(const QString& statusLine, CTaskOutcome::Kind outcome);
    // The last notification's title and text (for the tests), and how
    // many were sent.
    QString lastNotificationTitle() const { return m_sLastTitle; }
    QString lastNotificationText() const { return m_sLastText; }
    int notificationCount() const { return m_iNotifications; }

signals:
    void showWindowRequested();
    void stopRequested();
    void quitRequested();

private:
    QSystemTrayIcon* m_pIcon = nullptr;
    QMenu* m_pMenu;
    QAction* m_pStopAction;
    bool m_bShown = false;
    QString m_sToolTip;
    QString m_sLastTitle;
    QString m_sLastText;
    int m_iNotifications = 0;
};

#pragma once
// While the application runs hidden (started by the login agent for a
// scheduled build, or its window closed while a task runs), an icon in the
// desktop's system tray, where the desktop has one: the status line or the
// running task's progress as its tooltip, and a menu with Show Window, Stop
// and Quit. And desktop notifications (org.freedesktop.Notifications on the
// session bus, or the tray icon's balloon where there is no such service):
// how a task ended, with a "Show Log" action on failures and warnings.
#include <QObject>
#include <QSet>
#include <QString>

#include "platform/CTaskOutcome.h"

class QAction;
class QDBusPendingCallWatcher;
class QMenu;
class QSystemTrayIcon;

class ITrayController : public QObject {
    Q_OBJECT
public:
    explicit ITrayController(QObject* parent = nullptr);
    ~ITrayController() override;

    // Whether the desktop has a tray to show the icon in. Tests decide it
    // with setTrayAvailableForTesting (1 yes, 0 no, -1 ask the desktop).
    static bool isTrayAvailable();
    static void setTrayAvailableForTesting(int available);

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
    // Tells the desktop how a task ended: title and text, its icon by the
    // outcome, and with showLog a "Show Log" action.
    void notify(const QString& title, const QString& text, CTaskOutcome::Kind outcome, bool showLog);
    // The last notification's title and text (for the tests), and how
    // many were sent.
    QString lastNotificationTitle() const { return m_sLastTitle; }
    QString lastNotificationText() const { return m_sLastText; }
    int notificationCount() const { return m_iNotifications; }

signals:
    void showWindowRequested();
    void stopRequested();
    void quitRequested();
    // "Show Log" was chosen in a notification.
    void showLogRequested();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    bool notifyDesktop(const QString& title, const QString& text, const QString& icon, bool showLog);

    QSystemTrayIcon* m_pIcon = nullptr;
    QMenu* m_pMenu;
    QAction* m_pStopAction;
    bool m_bShown = false;
    QString m_sToolTip;
    QString m_sLastTitle;
    QString m_sLastText;
    int m_iNotifications = 0;
    // The notifications with a "Show Log" action, and the buses listened to.
    QSet<uint> m_aShowLogIds;
    QSet<QString> m_aListening;
};

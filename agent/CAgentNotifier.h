#pragma once
// The login agent's word to the user while the application does not run:
// a desktop notification (org.freedesktop.Notifications on the session
// bus) for each backup that has become overdue, once a day while it stays
// so. Without a notification service the notice goes to the system log.
#include <QString>

class CAgentNotifier {
public:
    // Tells the notices due now; how many were told.
    static int notifyOverdueBackups();
    // Sends one notification; false when the session has no service.
    static bool notify(const QString& title, const QString& text);
};

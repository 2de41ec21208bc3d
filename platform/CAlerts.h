#pragma once
// Alerts and open panels, as the core asks for them. The application shows
// real dialogs, the command line asks on the terminal or takes answers from
// its options, and tests plan the answers (CScriptedAlerts). Nothing in the
// core includes a widget: it only sees this interface.
#include <QObject>
#include <QString>
#include <QStringList>

struct CAlertRequest {
    enum Style { Informational, Warning, Critical };
    Style style = Critical;
    QString title;
    QString message;
    QStringList buttons;  // at most three
    // The button that Return presses, and the one Escape presses (-1: the
    // last). Answers are indexes into buttons whichever is the default.
    int defaultButton = 0;
    int escapeButton = -1;
};

struct COpenPanelRequest {
    QString title;
    QString prompt;     // label of the confirm button
    QString directory;  // where the panel starts; empty for the default
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;  // a "new folder" button
    QStringList fileTypes;              // extensions without dot; empty for any
    // Shown below the panel's own controls while it runs (a widget of the
    // caller's, not owned; it comes back unparented). Null for none.
    QObject* accessoryView = nullptr;
};

class IAlerts {
public:
    virtual ~IAlerts() = default;
    // Shows an application-modal alert and answers the index of the button
    // pressed (0 for the first, which is also the answer with no buttons).
    virtual int runAlert(const CAlertRequest& request) = 0;
    // Runs an open panel; the chosen paths, or an empty list when cancelled.
    virtual QStringList runOpenPanel(const COpenPanelRequest& request) = 0;
};

// The process-wide alert service. Until one is installed, alerts are written
// to standard error and answered with the first button, and open panels are
// cancelled: a program without a window never blocks on a question.
class CAlerts {
public:
    static IAlerts& instance();
    // Installs the service (not owned); null restores the default.
    static void setInstance(IAlerts* alerts);

    // Shorthand for a critical alert with the given buttons (default "OK").
    static int critical(const QString& title, const QString& message, const QStringList& buttons = {});
};

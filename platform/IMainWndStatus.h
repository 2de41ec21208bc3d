#pragma once
// The status operations of the main window, as the model and the tar engine
// see them. The window implements them; so do the command line (on the
// terminal) and the tests (recording what was shown). The registry holds one
// pointer to the current receiver; it is null where nobody listens (the agent).
#include <QString>

#include "platform/CTaskOutcome.h"

class IBackup;

class IMainWndStatus {
public:
    virtual ~IMainWndStatus() = default;

    // Appends text to the session log and the log drawer; a null text does nothing.
    virtual void appendLog(const QString& text, bool withTime) = 0;
    // Shows text in the status line; logs it when appendToLog is set or the
    // detail level asks for every status line.
    virtual void showInfoStatus(const QString& text, bool appendToLog) = 0;
    // The status line that ends a task, and how the task ended. The line is
    // shown and logged like any other (a null text shows nothing: the task
    // said all on earlier lines); receivers that act on the end override
    // this and read the outcome, never the text.
    virtual void showOutcome(const QString& text, CTaskOutcome outcome) {
        (void)outcome;
        if (!text.isNull())
            showInfoStatus(text, true);
    }
    virtual void startProgressIndicator() = 0;
    virtual void stopProgressIndicator() = 0;
    virtual void startReady() = 0;
    virtual void stopReady() = 0;
    // The backup driver shown by the contents browser, or null.
    virtual IBackup* getViewIBackup() = 0;
    virtual void reloadContentViewData(IBackup* backup) = 0;
    virtual void updateSettingsControls() = 0;
    virtual void updateSettingsData() = 0;
    // Starts the burn job of the registry's burn list (the task queue calls
    // it when a build run ends with disc backups to burn). The job ends
    // through CBackupContainer::clearBurnBackups, which returns the
    // registry to idle.
    virtual void burnDisc() = 0;
};

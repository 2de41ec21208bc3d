#pragma once
// The alerts of kastell. When standard input is a terminal the question is
// written to standard error with numbered buttons and the answer read from
// standard input. Otherwise nobody can answer: the safe button is taken
// ("Abort", else "Cancel", else the last one) unless --yes was given, which
// answers "Continue", "Retry" or "Build a new whole archive there" the
// first time a question is asked and, when
// the same question comes again (the volume or archive is still missing),
// "Skip" when offered, else the safe button. A question with one button
// ("OK") is only shown. Open panels are cancelled: paths come from the
// command line.
#include <QSet>

#include "platform/CAlerts.h"

class CTerminalAlerts final : public IAlerts {
public:
    CTerminalAlerts();
    ~CTerminalAlerts() override;

    void setInteractive(bool interactive) { m_bInteractive = interactive; }
    void setYes(bool yes) { m_bYes = yes; }

    int runAlert(const CAlertRequest& request) override;
    QStringList runOpenPanel(const COpenPanelRequest& request) override;

    // The index of the safe answer of buttons.
    static int safeAnswer(const QStringList& buttons);

private:
    int askOnTerminal(const CAlertRequest& request);
    int answerWithoutTerminal(const CAlertRequest& request);

    bool m_bInteractive = false;
    bool m_bYes = false;
    QSet<QString> m_aAsked;
};

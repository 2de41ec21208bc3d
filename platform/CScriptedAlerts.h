#pragma once
// The alert service of the tests: records every question and gives the
// answers planned for it, in order. With no answer planned an alert gets its
// first button and an open panel is cancelled. Installs itself while alive.
#include <QList>

#include "platform/CAlerts.h"

class CScriptedAlerts final : public IAlerts {
public:
    CScriptedAlerts();
    ~CScriptedAlerts() override;

    void planAlertAnswer(int button) { m_aAlertAnswers.append(button); }
    void planPanelAnswer(const QStringList& paths) { m_aPanelAnswers.append(paths); }

    const QList<CAlertRequest>& alerts() const { return m_aAlerts; }
    const QList<COpenPanelRequest>& panels() const { return m_aPanels; }
    void clear();

    int runAlert(const CAlertRequest& request) override;
    QStringList runOpenPanel(const COpenPanelRequest& request) override;

private:
    QList<CAlertRequest> m_aAlerts;
    QList<COpenPanelRequest> m_aPanels;
    QList<int> m_aAlertAnswers;
    QList<QStringList> m_aPanelAnswers;
};

#pragma once
// The alert service of the tests: records every question and gives the
// answers planned for it, in order. With no answer planned an alert gets its
// first button and an open panel is cancelled. Installs itself while alive.
// Retry loops ask until they are answered otherwise: after kMaxUnplannedAlerts
// alerts without a planned answer the test program stops with a message
// instead of looping for ever.
#include <QList>
#include <functional>

#include "platform/CAlerts.h"

class CScriptedAlerts final : public IAlerts {
public:
    CScriptedAlerts();
    ~CScriptedAlerts() override;

    void planAlertAnswer(int button) { m_aAlertAnswers.append(button); }
    void planPanelAnswer(const QStringList& paths) { m_aPanelAnswers.append(paths); }
    // Called with the zero-based number of each alert before it is answered:
    // lets a test change the world while the question is open (insert the
    // disc, then "Retry").
    void setOnAlert(std::function<void(int)> onAlert) { m_onAlert = std::move(onAlert); }
    // Called with each open panel before it is answered: lets a test work
    // the panel's accessory view as a user would.
    void setOnPanel(std::function<void(const COpenPanelRequest&)> onPanel) { m_onPanel = std::move(onPanel); }

    static constexpr int kMaxUnplannedAlerts = 1000;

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
    std::function<void(int)> m_onAlert;
    std::function<void(const COpenPanelRequest&)> m_onPanel;
    int m_iUnplannedAlerts = 0;
};

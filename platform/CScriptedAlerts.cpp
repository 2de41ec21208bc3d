#include "platform/CScriptedAlerts.h"

CScriptedAlerts::CScriptedAlerts() {
    CAlerts::setInstance(this);
}

CScriptedAlerts::~CScriptedAlerts() {
    if (&CAlerts::instance() == this)
        CAlerts::setInstance(nullptr);
}

void CScriptedAlerts::clear() {
    m_aAlerts.clear();
    m_aPanels.clear();
    m_aAlertAnswers.clear();
    m_aPanelAnswers.clear();
}

int CScriptedAlerts::runAlert(const CAlertRequest& request) {
    m_aAlerts.append(request);
    return m_aAlertAnswers.isEmpty() ? 0 : m_aAlertAnswers.takeFirst();
}

QStringList CScriptedAlerts::runOpenPanel(const COpenPanelRequest& request) {
    m_aPanels.append(request);
    return m_aPanelAnswers.isEmpty() ? QStringList{} : m_aPanelAnswers.takeFirst();
}

/*
 * Each request is recorded first, then shown to the hook, and only then answered from the queue,
 * so a hook can still plan the answer to the very question it is called for.
 */
#include "platform/CScriptedAlerts.h"

#include <QtGlobal>

CScriptedAlerts::CScriptedAlerts() {
    CAlerts::setInstance(this);
}

CScriptedAlerts::~CScriptedAlerts() {
    // Another instance may have been installed since; it stays.
    if (&CAlerts::instance() == this)
        CAlerts::setInstance(nullptr);
}

// The two hooks stay set.
void CScriptedAlerts::clear() {
    m_aAlerts.clear();
    m_aPanels.clear();
    m_aAlertAnswers.clear();
    m_aPanelAnswers.clear();
    m_iUnplannedAlerts = 0;
}

int CScriptedAlerts::runAlert(const CAlertRequest& request) {
    m_aAlerts.append(request);
    if (m_onAlert)
        m_onAlert(int(m_aAlerts.size()) - 1);
    if (!m_aAlertAnswers.isEmpty())
        return m_aAlertAnswers.takeFirst();
    // Counts up to the next clear(); planned answers in between don't reset it.
    if (++m_iUnplannedAlerts >= kMaxUnplannedAlerts)
        qFatal(
            "CScriptedAlerts: %d alerts without a planned answer, the last \"%s\": a retry loop that "
            "never ends; plan every answer",
            m_iUnplannedAlerts, qPrintable(request.title));
    return 0;
}

QStringList CScriptedAlerts::runOpenPanel(const COpenPanelRequest& request) {
    m_aPanels.append(request);
    if (m_onPanel)
        m_onPanel(request);
    return m_aPanelAnswers.isEmpty() ? QStringList{} : m_aPanelAnswers.takeFirst();
}

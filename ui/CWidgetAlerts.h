#pragma once
// The application's alerts and open panels: QMessageBox and QFileDialog.
// An alert shows its buttons in the order given, the first being the
// default (Return) one; Escape answers the last button when there are
// several. With a parent window set, panels open window-modal over it (the
// sheets of the window); alerts are application-modal. Installs itself as
// the process's alert service while alive.
#include <QPointer>
#include <QWidget>

#include "platform/CAlerts.h"

class CWidgetAlerts final : public IAlerts {
public:
    CWidgetAlerts();
    ~CWidgetAlerts() override;

    // The window that panels and alerts belong to (may be null).
    void setParentWindow(QWidget* window) { m_pParent = window; }

    int runAlert(const CAlertRequest& request) override;
    QStringList runOpenPanel(const COpenPanelRequest& request) override;

private:
    QPointer<QWidget> m_pParent;
    IAlerts* m_pPrevious;
};

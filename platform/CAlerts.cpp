/*
 * Routes a critical alert to whichever IAlerts is installed at that moment; the pointer is looked
 * up on each call, so a swapped service takes effect with the next alert.
 */
#include "platform/CAlerts.h"

#include <cstdio>

namespace {

class CStderrAlerts final : public IAlerts {
public:
    int runAlert(const CAlertRequest& request) override {
        std::fprintf(stderr, "%s\n", request.title.toLocal8Bit().constData());
        if (!request.message.isEmpty())
            std::fprintf(stderr, "%s\n", request.message.toLocal8Bit().constData());
        return 0;
    }
    QStringList runOpenPanel(const COpenPanelRequest&) override { return {}; }
};

CStderrAlerts g_stderrAlerts;
IAlerts* g_alerts = nullptr;

}  // namespace

IAlerts& CAlerts::instance() {
    return g_alerts ? *g_alerts : g_stderrAlerts;
}

void CAlerts::setInstance(IAlerts* alerts) {
    g_alerts = alerts;
}

int CAlerts::critical(const QString& title, const QString& message, const QStringList& buttons) {
    CAlertRequest request;
    request.style = CAlertRequest::Critical;
    request.title = title;
    request.message = message;
    // With no buttons given, the request still carries one, so the answer 0 refers to a button
    // that exists.
    request.buttons = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    return instance().runAlert(request);
}

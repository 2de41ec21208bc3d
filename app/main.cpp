// Velmora Kastell: the application. Shows the main window (hidden when
// started with "-hide", as the login agent does) and runs until the window
// closes, Quit is chosen, the desktop session ends or a signal asks the
// process to end; the window's close sequence runs once in every case.
#include <QApplication>
#include <QSessionManager>

#include "platform/CQuitSignals.h"
#include "platform/CTimeZone.h"
#include "ui/CWidgetAlerts.h"
#include "ui/IImages.h"
#include "ui/MainWndController.h"

int main(int argc, char* argv[]) {
    CTimeZone::pinLocal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Kastell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora Kastell"));
    QApplication::setApplicationVersion(QStringLiteral(VK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvane.com"));
    // Names the installed .desktop entry, so the desktop groups the
    // windows under it.
    QApplication::setDesktopFileName(QStringLiteral("com.quorvane.VelmoraKastell"));
    QApplication::setWindowIcon(IImages::applicationIcon());

    CWidgetAlerts alerts;
    MainWndController window(QApplication::arguments());
    alerts.setParentWindow(&window);
    if (!window.awakeFromNib())
        return 0;  // "Exit" in the tar tool alert: nothing was loaded

    // Every way out ends in the close sequence, once.
    CQuitSignals quitSignals;
    QObject::connect(&quitSignals, &CQuitSignals::quitRequested, &window, &MainWndController::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWndController::windowWillClose);

    if (!MainWndController::hasHideArgument(QApplication::arguments()))
        window.show();
    return app.exec();
}

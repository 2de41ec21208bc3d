// Velmora Kastell: the application. Shows the main window (hidden when
// started with "-hide", as the login agent does) and runs until the window
// closes, Quit is chosen, the desktop session ends or a signal asks the
// process to end; the window's close sequence runs once in every case.
#include <QApplication>

#include "platform/CTimeZone.h"
#include "ui/CWidgetAlerts.h"
#include "ui/IImages.h"
#include "ui/MainWndController.h"

int main(int argc, char* argv[]) {
    CTimeZone::pinLocal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Kastell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora Kastell"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvane.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.quorvane.VelmoraKastell"));
    QApplication::setWindowIcon(IImages::applicationIcon());

    CWidgetAlerts alerts;
    MainWndController window(QApplication::arguments());
    alerts.setParentWindow(&window);
    if (!window.awakeFromNib())
        return 0;  // "Exit" in the tar tool alert
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWndController::windowWillClose);
    if (!MainWndController::hasHideArgument(QApplication::arguments()))
        window.show();
    return app.exec();
}

// Velmora Kastell: the application. Shows the main window (hidden when
// started with "-hide", as the login agent does) and runs until the window
// closes, Quit is chosen, the desktop session ends or a signal asks the
// process to end; the window's close sequence runs once in every case.
#include <QApplication>
#include <QSessionManager>
#include <csignal>
#include <cstdio>

#include "platform/CQuitSignals.h"
#include "platform/CSingleInstance.h"
#include "platform/CTimeZone.h"
#include "ui/CWidgetAlerts.h"
#include "ui/IImages.h"
#include "ui/MainWndController.h"

int main(int argc, char* argv[]) {
    CTimeZone::pinLocal();
    // A closed pipe is an error to handle where it is written, not a reason
    // to die: tar's standard input (the volume prompt's answer), or the
    // standard error that the login agent passed on and no one reads any
    // more once it has quit.
    std::signal(SIGPIPE, SIG_IGN);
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

    // One application per user session: a second start hands its
    // arguments to the running one, which shows its window (or, for the
    // agent's "-hide", stays as it is), and ends here.
    CSingleInstance instance;
    if (!instance.claim()) {
        if (CSingleInstance::handOver(QApplication::arguments().mid(1)))
            return 0;
        std::fprintf(stderr, "Velmora Kastell is already running but does not answer.\n");
        return 1;
    }

    // A request to end that comes while the window starts up (during the
    // tar tool alert) is carried out as soon as the window is up.
    CQuitSignals quitSignals;
    bool quitEarly = false;
    auto early = QObject::connect(&quitSignals, &CQuitSignals::quitRequested, [&quitEarly] { quitEarly = true; });
    CWidgetAlerts alerts;
    MainWndController window(QApplication::arguments());
    alerts.setParentWindow(&window);
    if (!window.awakeFromNib())
        return 0;  // "Exit" in the tar tool alert: nothing was loaded
    QObject::disconnect(early);
    QObject::connect(&instance, &CSingleInstance::argumentsReceived, &window, &MainWndController::startedAgain);

    // Every way out ends in the close sequence, once.
    QObject::connect(&quitSignals, &CQuitSignals::quitRequested, &window, &MainWndController::quit);
    if (quitEarly)
        QMetaObject::invokeMethod(&window, &MainWndController::quit, Qt::QueuedConnection);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWndController::windowWillClose);

    if (!MainWndController::hasHideArgument(QApplication::arguments()))
        window.show();
    return app.exec();
}

#include "App/VeltorApp.h"

#include "App/MainWindowCoordinator.h"
#include "App/Settings/ProcessLanguage.h"
#include "KXDesignKit/KXFontRegistry.h"
#include "Platform/ApplicationActivity.h"
#include "Platform/TerminationSignals.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QApplication>

VELTOR_LOGGING_CATEGORY(lcApp, "App")

namespace veltor {

int runVeltorApp(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("Veltor"));
    QApplication::setApplicationName(QStringLiteral("Veltor"));
    QApplication::setApplicationVersion(QStringLiteral(VELTOR_VERSION));
    QApplication application(argc, argv);

    // A desktop session ends its programs with SIGTERM: quit through the event
    // loop so that everything is flushed and closed as on a normal quit.
    TerminationSignals terminationSignals([] { QCoreApplication::quit(); });

    // Resolve the runtime context (and with it test isolation) before anything
    // touches a folder, a setting or the network; a refused isolation set-up
    // ends the process here.
    VeltorRuntimeContext::current();

    // The language the preferences chose (or the system's), before the first
    // text is looked up.
    ProcessLanguage::applyStored(VeltorRuntime::defaults());

    // The engine has no Qt Gui; it asks through this whether the application is
    // in front (notifications for the background only are held back then).
    ApplicationActivity::setQuery([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });

    kx::KXFontRegistry::registerFonts();

    MainWindowCoordinator coordinator;
    QObject::connect(&coordinator, &MainWindowCoordinator::mainWindowShown,
                     [] { qCInfo(lcApp) << "main window shown"; });
    coordinator.presentMainWindow();

    const int status = application.exec();
    ApplicationActivity::setQuery({});
    qCInfo(lcApp) << "quit with status" << status;
    return status;
}

} // namespace veltor

// The main of every test executable: creates the Qt application object the code
// under test expects (a QApplication on the offscreen platform for widget tests),
// marks the process as a test run, confines the whole run to an isolated test
// root (so no test can reach the user's settings or folders through the
// runtime's process-wide defaults and folders) and runs GoogleTest.
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef VELTOR_TEST_GUI
#include <QApplication>
#endif

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    ::setenv("VELTOR_TEST_RUN", "1", 1);
    // A child test process started by a test inherits its parent's root (or the
    // one the test chose for it); only the outermost run makes one.
    std::unique_ptr<QTemporaryDir> isolationRoot;
    if (!qEnvironmentVariableIsSet("VELTOR_TEST_ROOT")) {
        isolationRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/veltor-run-XXXXXX"));
        if (!isolationRoot->isValid())
            return 78;
        qputenv("VELTOR_TEST_ROOT", QFileInfo(isolationRoot->path()).canonicalFilePath().toUtf8());
    }
#ifdef VELTOR_TEST_GUI
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Veltor"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltor"));
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VELTOR_TEST_GUI
    QApplication application(argc, argv);
#else
    QCoreApplication application(argc, argv);
#endif
    const int status = RUN_ALL_TESTS();
    // Queued diagnostic writes must land before the isolation root goes away.
    veltor::ProcessDiagnosticLogger::flush();
    veltor::RuntimeDiagnostics::flush();
    // Write the isolated settings now: a write at static destruction would
    // recreate the root that is about to be removed.
    veltor::VeltorRuntime::defaults().sync();
    return status;
}

#include "App/MainWindowCoordinator.h"
#include "Views/MainWindow/MainWindow.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

using namespace veltor;

TEST(MainWindow, CoordinatorShowsOneWindowAndItCloses)
{
    MainWindowCoordinator coordinator;
    QSignalSpy shown(&coordinator, &MainWindowCoordinator::mainWindowShown);
    QPointer<MainWindow> window = coordinator.presentMainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Veltor"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown.count(), 1);
    // Presenting again reuses the window rather than opening a second one.
    EXPECT_EQ(coordinator.presentMainWindow(), window.data());

    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(coordinator.mainWindow(), nullptr);
}

// The real executable starts on the offscreen platform, shows its window and
// ends cleanly (status 0) when the session asks it to with SIGTERM.
TEST(VeltorExecutable, StartsAndQuitsCleanlyOnSigterm)
{
    QProcess veltor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.kestrix.veltor.App.info=true"));
    veltor.setProcessEnvironment(environment);
    veltor.setProcessChannelMode(QProcess::MergedChannels);
    veltor.start(test::binDir() + QStringLiteral("/Veltor"), {});
    ASSERT_TRUE(veltor.waitForStarted(30000)) << veltor.errorString().toStdString();

    QByteArray output;
    while (!output.contains("main window shown") && veltor.waitForReadyRead(30000))
        output += veltor.readAll();
    ASSERT_TRUE(output.contains("main window shown")) << output.toStdString();

    ::kill(pid_t(veltor.processId()), SIGTERM);
    ASSERT_TRUE(veltor.waitForFinished(30000));
    output += veltor.readAll();
    EXPECT_EQ(veltor.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(veltor.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("quit with status 0")) << output.toStdString();
}

// The main of every test executable: creates the Qt application object the code
// under test expects (a QApplication on the offscreen platform for widget tests),
// marks the process as a test run and runs GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef VELTOR_TEST_GUI
#include <QApplication>
#endif

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    ::setenv("VELTOR_TEST_RUN", "1", 1);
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
    return RUN_ALL_TESTS();
}

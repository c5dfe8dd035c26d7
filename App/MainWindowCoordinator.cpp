#include "App/MainWindowCoordinator.h"

#include "Views/MainWindow/MainWindow.h"

namespace veltor {

MainWindowCoordinator::MainWindowCoordinator(QObject* parent) : QObject(parent)
{}

MainWindowCoordinator::~MainWindowCoordinator()
{
    delete m_window.data();
}

MainWindow* MainWindowCoordinator::mainWindow() const
{
    return m_window;
}

MainWindow* MainWindowCoordinator::presentMainWindow()
{
    if (!m_window) {
        m_window = new MainWindow();
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    Q_EMIT mainWindowShown();
    return m_window;
}

} // namespace veltor

#include "moc_MainWindowCoordinator.cpp"

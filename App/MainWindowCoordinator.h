#pragma once

#include <QObject>
#include <QPointer>

namespace veltor {

class MainWindow;

// Owns the one main window: creates it on first request and hands out the same
// window afterwards. Lives on the GUI thread.
class MainWindowCoordinator : public QObject {
    Q_OBJECT
public:
    explicit MainWindowCoordinator(QObject* parent = nullptr);
    ~MainWindowCoordinator() override;

    // Shows the main window, creating it when there is none (or it was closed).
    MainWindow* presentMainWindow();
    MainWindow* mainWindow() const;

Q_SIGNALS:
    void mainWindowShown();

private:
    QPointer<MainWindow> m_window; // Owned; deleted when closed (WA_DeleteOnClose).
};

} // namespace veltor

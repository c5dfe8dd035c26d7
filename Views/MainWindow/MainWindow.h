#pragma once

#include <QMainWindow>

namespace veltor {

// The application's one main window. Its sidebar, tab host and input drawer
// arrive with the screens; for now it is the bare frame titled "Veltor".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace veltor

#include "Views/MainWindow/MainWindow.h"

namespace veltor {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Veltor"));
    setObjectName(QStringLiteral("VeltorMainWindow"));
    setMinimumSize(960, 640);
}

} // namespace veltor

#include "moc_MainWindow.cpp"

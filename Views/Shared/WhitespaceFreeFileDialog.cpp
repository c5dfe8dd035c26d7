#include "Views/Shared/WhitespaceFreeFileDialog.h"

#include "Services/Runtime/UserPathPolicy.h"

#include <QMessageBox>

namespace veltor {

WhitespaceFreeFileDialog::WhitespaceFreeFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                                                   const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{}

void WhitespaceFreeFileDialog::accept()
{
    // In a save dialog the typed name is not a selected file yet; selectedFiles()
    // already holds the full path the dialog would return.
    for (const QString& path : selectedFiles()) {
        if (const std::optional<QString> message = UserPathPolicy::validationMessage(QUrl::fromLocalFile(path))) {
            Q_EMIT choiceRefused(*message);
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), *message, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open(); // not exec(): the dialog stays open and responsive
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace veltor

#include "moc_WhitespaceFreeFileDialog.cpp"

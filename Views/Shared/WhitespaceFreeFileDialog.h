#pragma once

#include <QFileDialog>

namespace veltor {

// The file dialog for every path the user picks for tools, inputs and outputs:
// it refuses a choice whose path (or resolved path) contains whitespace while
// the user is still choosing, shows why and stays open. GUI thread only.
class WhitespaceFreeFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit WhitespaceFreeFileDialog(QWidget* parent = nullptr, const QString& caption = QString(),
                                      const QString& directory = QString(), const QString& filter = QString());

    void accept() override;

Q_SIGNALS:
    // Emitted with the refusal text when a choice was refused.
    void choiceRefused(const QString& message);
};

} // namespace veltor

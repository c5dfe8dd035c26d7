#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace veltor {

// The FASTQ alignment's state as an observable model (GUI thread).
class AlignmentModel : public QObject {
    Q_OBJECT

public:
    explicit AlignmentModel(QObject* parent = nullptr);

    // The name of the reference assembly chosen for FASTQ alignment; none when
    // none is chosen. Notifies only when the text changes.
    const std::optional<QString>& fastqSelectedReference() const { return m_fastqSelectedReference; }
    void setFastqSelectedReference(const std::optional<QString>& value);

signals:
    void fastqSelectedReferenceChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
};

} // namespace veltor

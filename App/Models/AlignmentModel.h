#pragma once

#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Workflow/PipelineStepOperation.h"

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

    // The selected first and second FASTQ files. Notify only on a change.
    const std::optional<QString>& fastqR1() const { return m_fastqR1; }
    void setFastqR1(const std::optional<QString>& value);
    const std::optional<QString>& fastqR2() const { return m_fastqR2; }
    void setFastqR2(const std::optional<QString>& value);

    // The reference FASTA chosen explicitly for the alignment.
    const std::optional<QString>& alignReference() const { return m_alignReference; }
    void setAlignReference(const std::optional<QString>& value) { m_alignReference = value; }
    // The reference FASTA the alignment would use now: the explicit choice when
    // it is a readable file; none otherwise. Never throws.
    std::optional<QString> resolveAlignReference() const;

    // Aligns the selected FASTQ pair as a workflow step; ends through `done`.
    void alignFASTQ(const PipelineRunIdentity& identity, PipelineStepCompletion done);

signals:
    void fastqFilesChanged();
    void fastqSelectedReferenceChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
    std::optional<QString> m_fastqR1;
    std::optional<QString> m_fastqR2;
    std::optional<QString> m_alignReference;
};

} // namespace veltor

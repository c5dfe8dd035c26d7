#include "App/Models/AlignmentModel.h"

#include <QFileInfo>

namespace veltor {

AlignmentModel::AlignmentModel(QObject* parent) : QObject(parent)
{}

void AlignmentModel::setFastqSelectedReference(const std::optional<QString>& value)
{
    if (m_fastqSelectedReference == value)
        return;
    m_fastqSelectedReference = value;
    emit fastqSelectedReferenceChanged();
}

void AlignmentModel::setFastqR1(const std::optional<QString>& value)
{
    if (m_fastqR1 == value)
        return;
    m_fastqR1 = value;
    emit fastqFilesChanged();
}

void AlignmentModel::setFastqR2(const std::optional<QString>& value)
{
    if (m_fastqR2 == value)
        return;
    m_fastqR2 = value;
    emit fastqFilesChanged();
}

// The FASTQ alignment arrives with its subsystem; until then the workflow step
// fails instead of passing unnoticed.
void AlignmentModel::alignFASTQ(const PipelineRunIdentity&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::alignFASTQ));
}

std::optional<QString> AlignmentModel::resolveAlignReference() const
{
    if (!m_alignReference || m_alignReference->isEmpty())
        return std::nullopt;
    const QFileInfo info(*m_alignReference);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    return m_alignReference;
}

} // namespace veltor

#include "moc_AlignmentModel.cpp"

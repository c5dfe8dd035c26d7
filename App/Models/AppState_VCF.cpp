// The analysis screen's VCF post-processing actions, forwarded to the pipeline model.
#include "App/Models/AppState.h"

#include "App/Models/PipelineModel.h"

namespace veltor {

PipelineModel* AppState::pipelineModel() const
{
    return m_pipeline.data();
}

void AppState::setPipelineModel(PipelineModel* model)
{
    m_pipeline = model;
}

void AppState::filterVCF()
{
    if (m_pipeline)
        m_pipeline->filterVCF();
}

void AppState::softFilterVCF()
{
    if (m_pipeline)
        m_pipeline->softFilterVCF();
}

void AppState::normalizeVCF()
{
    if (m_pipeline)
        m_pipeline->normalizeVCF();
}

void AppState::varQC()
{
    if (m_pipeline)
        m_pipeline->varQC();
}

} // namespace veltor

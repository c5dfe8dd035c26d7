// The FASTQ screen's actions, forwarded to the alignment model.
#include "App/Models/AppState.h"

#include "App/Models/AlignmentModel.h"

namespace veltor {

AlignmentModel* AppState::alignmentModel() const
{
    return m_alignment.data();
}

void AppState::setAlignmentModel(AlignmentModel* model)
{
    m_alignment = model;
}

void AppState::chooseFastqR1()
{
    if (m_alignment)
        m_alignment->pickFastqR1();
}

void AppState::chooseFastqR2()
{
    if (m_alignment)
        m_alignment->pickFastqR2();
}

bool AppState::openFastqFile(const QString& path)
{
    if (!m_alignment || !m_alignment->selectFastq(path))
        return false;
    if (m_sectionSwitch)
        m_sectionSwitch(AppSection::fastq);
    return true;
}

void AppState::reduceAlignThreads()
{
    if (m_alignment)
        m_alignment->reduceAlignThreads();
}

void AppState::increaseAlignThreads()
{
    if (m_alignment)
        m_alignment->increaseAlignThreads();
}

void AppState::resetAlignThreads()
{
    if (m_alignment)
        m_alignment->resetAlignThreads();
}

void AppState::alignFASTQ(std::function<void()> finished)
{
    if (m_alignment)
        m_alignment->alignFASTQ(std::move(finished));
    else if (finished)
        finished();
}

} // namespace veltor

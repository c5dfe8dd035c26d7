#include "App/Models/AlignmentModel.h"

namespace veltor {

AlignmentModel::AlignmentModel(QObject* parent) : QObject(parent) {}

void AlignmentModel::setFastqSelectedReference(const std::optional<QString>& value)
{
    if (m_fastqSelectedReference == value)
        return;
    m_fastqSelectedReference = value;
    emit fastqSelectedReferenceChanged();
}

} // namespace veltor

#include "moc_AlignmentModel.cpp"

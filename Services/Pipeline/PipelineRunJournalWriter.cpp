#include "Services/Pipeline/PipelineRunJournalWriter.h"

#include "Platform/PosixError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFileInfo>

namespace veltor {

void PipelineRunJournalWriter::write(const PipelineRunJournal& journal, const QString& path)
{
    makeDirectories(QFileInfo(path).absolutePath());
    VeltorRuntime::writeAtomically(journal.encode(), path);
}

} // namespace veltor

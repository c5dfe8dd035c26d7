#pragma once

#include "Services/Pipeline/PipelineRunJournal.h"

namespace veltor {

namespace PipelineRunJournalWriter {

// Creates the file's folder and replaces the file atomically with the encoded
// journal, so a reader sees the previous complete journal or the new one.
// Throws PosixError.
void write(const PipelineRunJournal& journal, const QString& path);

} // namespace PipelineRunJournalWriter
} // namespace veltor

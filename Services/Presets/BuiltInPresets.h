#pragma once

#include "Models/WorkflowPreset.h"

#include <QList>

namespace veltor {

// The workflow presets every user has, defined here with fixed identifiers and
// fixed step identifiers. The preset store seeds a file for each into the
// presets folder and, when it loads the folder, shows these definitions instead
// of what the files hold, so a new version updates its built-ins at once.
//
// Their creation times lie between one second before and five seconds after
// 1970-01-01T00:00:00Z, so a list sorted by creation time starts with them in
// the order of allBuiltIn(). Thread-safe.
namespace BuiltInPresets {

// 0010 "FASTQ → BAM (hs38d1)", 0006 "FASTQ → Microarray", 0009 "FASTQ + BAM →
// Komplettbericht" and 0011 "FASTQ → BAM + Komplettbericht", in this order, each
// with the requirement lists derived from its steps. Built on every call from
// records created once per process.
QList<WorkflowPreset> allBuiltIn();

// Preset 0011: preset 0009 with an alignment step in front and the alignment
// settings of preset 0010, requirements derived.
WorkflowPreset fastqBamMedicalGenomicsCombinedReport();

} // namespace BuiltInPresets

} // namespace veltor

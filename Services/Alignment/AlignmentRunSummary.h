#pragma once

#include "Models/MarkdupReport.h"
#include "Services/Alignment/AlignmentRunContext.h"
#include "Services/Analysis/SampleQC/SequencerInfo.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace veltor {

// The rows of a successful alignment's run summary, free of models. No state;
// any thread.
namespace AlignmentRunSummary {

struct Inputs {
    AlignmentRunPreferences prefs;
    QString r1;                // path
    std::optional<QString> r2; // path
    SequencerInfo sequencer;
    QString reference; // path
    int safeThreads = 0;
    int sortMemMB = 0;
    QString outBAM;
    std::optional<MarkdupReport> markdup;
};

// Label and value, in the order the summary shows them.
QList<QPair<QString, QString>> rows(const Inputs& inputs);

// The display name with the duplicate-marking note: " (markdup übersprungen)"
// for long reads, " (-d <distance>[, read-coords])" with an optical distance,
// else " (markdup ohne -d)".
QString sequencerText(const SequencerInfo& sequencer);

// "1.23 Mrd", "1.0 Mio" or the plain number.
QString libraryComplexity(qint64 size);

} // namespace AlignmentRunSummary

} // namespace veltor

#pragma once

#include "Services/Alignment/ComputeProfile.h"
#include "Services/Alignment/FASTQPairing.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace veltor {

class AppModel;
class LogModel;
class WorkspaceModel;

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

    // ---- FASTQ input selection and thread sizing ----
    // Links (weak; an unset one suppresses its log lines, alerts or panel).
    void setLogModel(LogModel* log);
    void setAppModel(AppModel* app);
    void setWorkspaceModel(WorkspaceModel* workspace);

    // Ask the workspace's file panel for the R1 or R2 file and select it for
    // that read; nothing happens without a workspace or when the user cancels.
    void pickFastqR1();
    void pickFastqR2();
    // Clearing R1 clears the pair; clearing R2 leaves R1.
    void clearFastqR1();
    void clearFastqR2();
    // Makes a picked, dropped or opened FASTQ file an input: checks it (name,
    // whitespace, a readable regular file; a refusal raises an alert and
    // returns false with both slots unchanged), stores it (absolute) as `read` (none:
    // the read its name declares, else R1), fills the other slot with the one
    // mate beside it, logs an ambiguous mate and warns about a lane-split
    // sample. True when the file was taken.
    bool selectFastq(const QString& path, std::optional<FASTQPairing::Read> read = std::nullopt);

    // The user's aligner thread choice: 0 automatic, 1 or more a manual count
    // that can only lower the automatic one. Notifies only on a change.
    int alignThreadOverride() const { return m_alignThreadOverride; }
    void setAlignThreadOverride(int value);
    // The aligner threads the machine allows now (also the most the user may
    // choose): from the hardware profile of the temporary folder, detected once
    // per folder, and the resource budget, captured on every query.
    int autoAlignThreads() const;
    int maxAlignThreads() const;
    struct AlignResources {
        int threads = 1;
        int sortMemMB = 128; // samtools sort memory per sort thread
        bool operator==(const AlignResources&) const = default;
    };
    // The threads with the override applied, and the sort memory for them.
    AlignResources safeAlignResources() const;
    void reduceAlignThreads();
    void increaseAlignThreads();
    void resetAlignThreads();
    // Where the machine's facts come from (tests give fixed ones): the
    // hardware detection for a temporary folder and the current budget.
    using HardwareDetection = std::function<HardwareInfo(const QString& sortTempPath)>;
    using BudgetCapture = std::function<ExecutionResourceBudget()>;
    void setHardwareDetection(HardwareDetection detection);
    void setBudgetCapture(BudgetCapture capture) { m_budgetCapture = std::move(capture); }

signals:
    void fastqFilesChanged();
    void fastqSelectedReferenceChanged();
    // ---- FASTQ input selection and thread sizing ----
    void alignThreadOverrideChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
    std::optional<QString> m_fastqR1;
    std::optional<QString> m_fastqR2;
    std::optional<QString> m_alignReference;

    // ---- FASTQ input selection and thread sizing ----
    void pickFastq(FASTQPairing::Read read);
    bool validateFileExtension(const QString& path, const QStringList& allowed, const QString& typeName);
    void warnAboutLaneSplit(const QString& r1Path);
    void raiseAlert(const QString& text);
    HardwareInfo detectedHardware() const;
    ComputeProfile computeProfile() const;
    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<WorkspaceModel> m_workspace;
    int m_alignThreadOverride = 0;
    HardwareDetection m_hardwareDetection;
    BudgetCapture m_budgetCapture;
    mutable std::optional<HardwareInfo> m_cachedHardware;
    mutable std::optional<QString> m_cachedHardwareTempPath;
};

} // namespace veltor

#pragma once

#include "App/Models/AppSection.h"
#include "App/Models/ProgressHeartbeatRequest.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "Services/Process/ProgressHeartbeatHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class AlignmentModel;
class LogModel;
class OperationModel;

// The application's root state (GUI thread). So far it holds the links to the
// models its services reach, the SNP raw-data file chosen for SNP search, and
// starts progress heartbeats; the models it links are not owned here.
class AppState : public QObject {
    Q_OBJECT

public:
    using HeartbeatRequest = ProgressHeartbeatRequest;

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // ---- Links (weak; an absent model is skipped) -------------------------------
    OperationModel* operationModel() const;
    void setOperationModel(OperationModel* model);
    LogModel* logModel() const;
    void setLogModel(LogModel* model);

    // ---- Inputs -------------------------------------------------------------------
    // The SNP raw-data file selected for SNP search (an absolute path).
    const std::optional<QString>& snpSearchFile() const { return m_snpSearchFile; }
    void setSnpSearchFile(const std::optional<QString>& path);

    // ---- Progress heartbeat -----------------------------------------------------------
    // Starts a heartbeat for a long tool run and returns at once; it runs until
    // the handle is cancelled or its last reference is dropped. Main thread.
    std::shared_ptr<ProgressHeartbeatHandle> startHeartbeat(HeartbeatRequest request);
    // The clock and timers of heartbeats started from now on (the system's
    // unless replaced; tests install a virtual one).
    void setHeartbeatScheduler(std::shared_ptr<ProgressHeartbeatScheduler> scheduler);

    // ---- FASTQ screen: input choices and thread adjustments ----
    // The user's FASTQ actions go to the alignment model (weak link; unset:
    // they do nothing).
    AlignmentModel* alignmentModel() const;
    void setAlignmentModel(AlignmentModel* model);
    // Shows a section of the main window; installed by the shell (unset:
    // nothing is shown).
    void setSectionSwitch(std::function<void(AppSection)> show) { m_sectionSwitch = std::move(show); }
    void chooseFastqR1();
    void chooseFastqR2();
    // A FASTQ file dropped on the window or opened from the file manager: the
    // read comes from its name; the FASTQ screen is shown only when the file
    // was taken. True then.
    bool openFastqFile(const QString& path);
    void reduceAlignThreads();
    void increaseAlignThreads();
    void resetAlignThreads();
    // ---- FASTQ alignment start ----
    // The FASTQ screen's start: a standalone alignment of the chosen reads;
    // `finished` (optional) runs once it has ended. Nothing without the model.
    void alignFASTQ(std::function<void()> finished = {});

signals:
    void snpSearchFileChanged();

private:
    QPointer<OperationModel> m_operation;
    QPointer<LogModel> m_log;
    std::optional<QString> m_snpSearchFile;
    std::shared_ptr<ProgressHeartbeatScheduler> m_heartbeatScheduler;
    // ---- FASTQ screen: input choices and thread adjustments ----
    QPointer<AlignmentModel> m_alignment;
    std::function<void(AppSection)> m_sectionSwitch;
};

} // namespace veltor

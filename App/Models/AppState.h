#pragma once

#include "App/Models/ProgressHeartbeatRequest.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "Services/Process/ProgressHeartbeatHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace veltor {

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

signals:
    void snpSearchFileChanged();

private:
    QPointer<OperationModel> m_operation;
    QPointer<LogModel> m_log;
    std::optional<QString> m_snpSearchFile;
    std::shared_ptr<ProgressHeartbeatScheduler> m_heartbeatScheduler;
};

} // namespace veltor

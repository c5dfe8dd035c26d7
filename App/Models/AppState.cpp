#include "App/Models/AppState.h"

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeat.h"

namespace veltor {

AppState::AppState(QObject* parent) : QObject(parent), m_heartbeatScheduler(ProgressHeartbeatScheduler::system())
{}

AppState::~AppState() = default;

OperationModel* AppState::operationModel() const
{
    return m_operation.data();
}

void AppState::setOperationModel(OperationModel* model)
{
    m_operation = model;
}

LogModel* AppState::logModel() const
{
    return m_log.data();
}

void AppState::setLogModel(LogModel* model)
{
    m_log = model;
}

void AppState::setSnpSearchFile(const std::optional<QString>& path)
{
    if (m_snpSearchFile == path)
        return;
    m_snpSearchFile = path;
    emit snpSearchFileChanged();
}

std::shared_ptr<ProgressHeartbeatHandle> AppState::startHeartbeat(HeartbeatRequest request)
{
    return ProgressHeartbeat::start(this, std::move(request), m_heartbeatScheduler);
}

void AppState::setHeartbeatScheduler(std::shared_ptr<ProgressHeartbeatScheduler> scheduler)
{
    m_heartbeatScheduler = scheduler ? std::move(scheduler) : ProgressHeartbeatScheduler::system();
}

} // namespace veltor

#include "moc_AppState.cpp"

#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Core/EnumCoding.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

// The status of one step of a running workflow.
enum class PipelineStepStatus { idle, waiting, running, completed, failed, skipped };

template <> struct EnumCases<PipelineStepStatus> {
    static constexpr std::array values{
        std::pair{PipelineStepStatus::idle, std::string_view("idle")},
        std::pair{PipelineStepStatus::waiting, std::string_view("waiting")},
        std::pair{PipelineStepStatus::running, std::string_view("running")},
        std::pair{PipelineStepStatus::completed, std::string_view("completed")},
        std::pair{PipelineStepStatus::failed, std::string_view("failed")},
        std::pair{PipelineStepStatus::skipped, std::string_view("skipped")},
    };
};

struct PipelineStepRunStatus {
    QUuid id{};
    PipelineStepType type = PipelineStepType::alignFASTQ;
    PipelineStepStatus status = PipelineStepStatus::idle;
    std::optional<QDateTime> startedAt{};
    std::optional<QDateTime> completedAt{};
    std::optional<QString> errorMessage{};
    bool operator==(const PipelineStepRunStatus&) const = default;
};

// The per-step state of the running workflow; written by the workflow engine,
// kept by the operation model.
struct PipelineRunState {
    QUuid presetId{};
    QList<PipelineStepRunStatus> steps{};
    bool isRunning = false;
    bool operator==(const PipelineRunState&) const = default;
};

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonObject>
#include <QString>

#include <string_view>
#include <variant>

namespace veltor {

// One event of a streaming run: an output line, a progress fraction parsed from
// a standard-output line, or the run's final status (always the last event).
struct RunnerEvent {
    struct Line {
        static constexpr std::string_view caseName = "line";
        QString text;
        bool operator==(const Line&) const = default;
        QJsonObject toJson() const { return {{QStringLiteral("text"), text}}; }
        static Line fromJson(const QJsonObject& object) { return {json::string(object, QStringLiteral("text"))}; }
    };
    struct Progress {
        static constexpr std::string_view caseName = "progress";
        double fraction = 0; // 0 to 1
        bool operator==(const Progress&) const = default;
        QJsonObject toJson() const { return {{QStringLiteral("fraction"), fraction}}; }
        static Progress fromJson(const QJsonObject& object)
        {
            return {json::number(object, QStringLiteral("fraction"))};
        }
    };
    // The process's termination status (the signal number after a signal);
    // -999 when the run was cancelled; -1 when it failed to start or its
    // process group could not be set up.
    struct Exit {
        static constexpr std::string_view caseName = "exit";
        qint32 status = 0;
        bool operator==(const Exit&) const = default;
        QJsonObject toJson() const { return {{QStringLiteral("status"), status}}; }
        static Exit fromJson(const QJsonObject& object)
        {
            return {static_cast<qint32>(json::integer(object, QStringLiteral("status")))};
        }
    };

    static constexpr qint32 cancelledStatus = -999;
    static constexpr qint32 failedStatus = -1;

    using Value = std::variant<Line, Progress, Exit>;
    Value value;

    bool operator==(const RunnerEvent&) const = default;
};

} // namespace veltor

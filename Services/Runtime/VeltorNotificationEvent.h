#pragma once

#include "Services/Core/EnumCoding.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltor {

// The events the user is told about by a desktop notification: the end of a
// pipeline run (succeeded, failed, cancelled) and a generated report (complete
// or incomplete). A plain value; each case carries what the notification shows.
class VeltorNotificationEvent {
public:
    // Which of the user's switches allows the event.
    enum class PreferenceCategory { success, failure, intervention };

    struct PipelineComplete {
        static constexpr std::string_view caseName = "pipelineComplete";
        double durationSeconds = 0;
        std::optional<QString> sampleName;
        bool operator==(const PipelineComplete&) const = default;
        QJsonObject toJson() const;
        static PipelineComplete fromJson(const QJsonObject& object);
    };
    struct PipelineFailed {
        static constexpr std::string_view caseName = "pipelineFailed";
        std::optional<QString> sampleName;
        bool operator==(const PipelineFailed&) const = default;
        QJsonObject toJson() const;
        static PipelineFailed fromJson(const QJsonObject& object);
    };
    struct PipelineCancelled {
        static constexpr std::string_view caseName = "pipelineCancelled";
        QString sampleName;
        bool operator==(const PipelineCancelled&) const = default;
        QJsonObject toJson() const;
        static PipelineCancelled fromJson(const QJsonObject& object);
    };
    struct ReportReady {
        static constexpr std::string_view caseName = "reportReady";
        QString sampleName;
        bool operator==(const ReportReady&) const = default;
        QJsonObject toJson() const;
        static ReportReady fromJson(const QJsonObject& object);
    };
    struct ReportIncomplete {
        static constexpr std::string_view caseName = "reportIncomplete";
        QString sampleName;
        bool operator==(const ReportIncomplete&) const = default;
        QJsonObject toJson() const;
        static ReportIncomplete fromJson(const QJsonObject& object);
    };

    using Case = std::variant<PipelineComplete, PipelineFailed, PipelineCancelled, ReportReady, ReportIncomplete>;

    template <class C>
    requires std::is_constructible_v<Case, C> VeltorNotificationEvent(C value) : m_case(std::move(value)) {}

    const Case& value() const { return m_case; }
    bool operator==(const VeltorNotificationEvent&) const = default;

    // The event's kind text ("pipeline.succeeded", "report.ready", ...), part of
    // the notification's identifier.
    QString kind() const;
    // The sample name as the caller gave it, before sanitising.
    std::optional<QString> sampleIdentifier() const;
    PreferenceCategory preferenceCategory() const;

private:
    Case m_case;
};

template <> struct EnumCases<VeltorNotificationEvent::PreferenceCategory> {
    using C = VeltorNotificationEvent::PreferenceCategory;
    static constexpr std::array values{
        std::pair{C::success, std::string_view("success")},
        std::pair{C::failure, std::string_view("failure")},
        std::pair{C::intervention, std::string_view("intervention")},
    };
};

} // namespace veltor

#pragma once

#include "App/Models/LogModel.h"
#include "Services/Core/EnumCoding.h"

#include <QList>
#include <QString>

namespace veltor {

// The console filters of the logs view.
enum class LogEntryFilter { all, warnings, errors };

template <> struct EnumCases<LogEntryFilter> {
    static constexpr std::array values{
        std::pair{LogEntryFilter::all, std::string_view("all")},
        std::pair{LogEntryFilter::warnings, std::string_view("warnings")},
        std::pair{LogEntryFilter::errors, std::string_view("errors")},
    };
};

namespace LogEntryFilters {

// The localised title of the filter.
QString title(LogEntryFilter filter);

// The entries that pass the filter's level test and contain every blank-separated
// word of `query` in their whole line (time prefix included), ignoring case and
// diacritics; in their given order.
QList<LogModel::LogEntry> apply(LogEntryFilter filter, const QList<LogModel::LogEntry>& entries, const QString& query);

} // namespace LogEntryFilters

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"

#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The contamination estimate of one VerifyBamID2 ".selfSM" table.
struct VerifyBamID2SelfSMResult {
    enum class ContaminationLevel { normal, elevated, high, notAssessable };

    QString sampleID;
    std::optional<qint64> snpCount;
    std::optional<qint64> readCount;
    std::optional<double> averageDepth;
    // The contamination fraction; only present when the whole table passed
    // validation.
    std::optional<double> freeMix;
    // Normalised column name to the data row's value.
    QMap<QString, QString> rawFields;

    // notAssessable without a usable FREEMIX or with impossible counts; high
    // from 3 %, elevated from 1 %, else normal.
    ContaminationLevel level() const;
    // FREEMIX × 100, none when not assessable.
    std::optional<double> contaminationPercent() const;
    // The report's German warning; none for a normal level.
    std::optional<QString> reportWarningDE() const;

    bool operator==(const VerifyBamID2SelfSMResult&) const = default;
};

template <> struct EnumCases<VerifyBamID2SelfSMResult::ContaminationLevel> {
    using L = VerifyBamID2SelfSMResult::ContaminationLevel;
    static constexpr std::array values{
        std::pair{L::normal, std::string_view("normal")},
        std::pair{L::elevated, std::string_view("elevated")},
        std::pair{L::high, std::string_view("high")},
        std::pair{L::notAssessable, std::string_view("notAssessable")},
    };
};

} // namespace veltor

#pragma once

#include <QString>

#include <optional>

namespace veltor::RequirementsList {

// One row of the requirement checklist shown under a workflow preset.
struct Item {
    QString label{};
    bool installed = false;
    bool optional = false;
    // Localisation key of the status shown when not installed.
    QString missingStatusKey = QStringLiteral("misc.notInstalled");
    bool isInputFile = false;
    std::optional<QString> detail{};

    bool operator==(const Item&) const = default;
};

} // namespace veltor::RequirementsList

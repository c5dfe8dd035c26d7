#pragma once

#include <QString>

namespace veltor {

// ExpansionHunter is given an output prefix and writes "<prefix>.json"; the
// result is then published under its final name.
struct ExpansionHunterArtifacts {
    QString outputPrefix{};
    QString producedJSON{};
    QString finalJSON{};
    QString catalog{}; // the repeat catalogue given to the tool

    bool operator==(const ExpansionHunterArtifacts&) const = default;
};

} // namespace veltor

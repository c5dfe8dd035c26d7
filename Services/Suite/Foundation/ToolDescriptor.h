#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Where a tool comes from. Stored (and coded in JSON) as its raw value.
enum class ToolDescriptorSource {
    conda,         // a package of the managed conda environment; managed
    external,      // a tool the application does not manage
    system,        // a tool of the operating system; no catalogue entry uses it
    veltorAdapter, // an installation in a folder the application owns; managed
};

template <> struct EnumCases<ToolDescriptorSource> {
    static constexpr std::array values{
        std::pair{ToolDescriptorSource::conda, std::string_view("conda")},
        std::pair{ToolDescriptorSource::external, std::string_view("external")},
        std::pair{ToolDescriptorSource::system, std::string_view("system")},
        std::pair{ToolDescriptorSource::veltorAdapter, std::string_view("veltorAdapter")},
    };
};

// One external tool the application knows (see ToolRegistry). Immutable value.
struct ToolDescriptor {
    QString id; // lower case, unique in the catalogue
    QString name;
    QString displayName; // shown to the user and written to run manifests
    ToolDescriptorSource source = ToolDescriptorSource::external;
    std::optional<QString> requiredVersion;
    QStringList executableNames; // file names, in order of preference
    QStringList usedByPipelines;
    bool isRequired = false;
    bool isOptional = false;

    bool operator==(const ToolDescriptor&) const = default;
};

} // namespace veltor

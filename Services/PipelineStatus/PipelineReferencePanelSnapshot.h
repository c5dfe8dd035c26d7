#pragma once

#include <QString>

#include <optional>

namespace veltor {

// A custom microarray panel found in the library's microarray folder. Its
// identity is its path; equality covers every field.
struct PipelineReferencePanelSnapshot {
    QString path;
    QString indexPath;
    std::optional<qint64> fileSizeBytes;

    const QString& id() const { return path; }
    bool operator==(const PipelineReferencePanelSnapshot&) const = default;
};

} // namespace veltor

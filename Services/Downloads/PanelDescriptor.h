#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// One downloadable microarray panel: its identifier ("veltor-plus-hg38") and the
// name of its data file.
struct PanelDescriptor {
    QString id{};
    QString filename{};

    bool operator==(const PanelDescriptor&) const = default;

    // The panels the application offers, in catalogue order. Built once, on
    // first use; thread-safe.
    static const QList<PanelDescriptor>& catalog();
    // The catalogue's panel with this identifier (exact match).
    static std::optional<PanelDescriptor> withID(const QString& id);
};

} // namespace veltor

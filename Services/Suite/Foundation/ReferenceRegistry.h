#pragma once

#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Suite/Foundation/ReferenceDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The built-in catalogue of reference resources: which files and folders the
// pipelines need, where the reference library keeps them and where older
// layouts may have left them. A value holding an ordered list; the program uses
// the one shared() list. Nothing here writes or throws: a missing root, folder
// or file only shrinks the answers. Every function may be called from any
// thread; the location questions read the file system at the time of the call.
//
// Locations are absolute paths. A library root of none (or empty text) means
// the ".veltor" folder in the runtime's home folder.
class ReferenceRegistry {
public:
    explicit ReferenceRegistry(QList<ReferenceDescriptor> descriptors) : m_descriptors(std::move(descriptors)) {}

    // The built-in table (21 rows, in table order), built once on first use.
    static const ReferenceRegistry& shared();

    const QList<ReferenceDescriptor>& descriptors() const { return m_descriptors; }

    // The descriptors whose pipelines include `pipeline` (exact comparison), in order.
    QList<ReferenceDescriptor> references(const QString& pipeline) const;
    // The first descriptor with this id, or none.
    std::optional<ReferenceDescriptor> reference(const QString& id) const;

    // Where the resource may lie, in search order, without repetitions: an
    // absolute relative path alone; otherwise the relative path under the root,
    // the same without a leading "references/" (the older flat layout), then
    // the descriptor's fixed extra names. Empty without a relative path.
    static QStringList candidateURLs(const ReferenceDescriptor& descriptor, const std::optional<QString>& root);

    // The location to use: for dbSNP and ClinVar the first candidate that is a
    // validated variant database (with its index; a file that merely exists is
    // not enough); for other resources the first candidate that exists, else
    // the first candidate (where it is expected). None without candidates. The
    // MANE protein resources are not resolved yet (see the .cpp).
    static std::optional<QString> resolvedURL(const ReferenceDescriptor& descriptor,
                                              const std::optional<QString>& root);

    // The resource as a run manifest records it: id, name and version from the
    // descriptor (else the cached VCF header's version), and for a resolved
    // location its path, its cached SHA-256 and the cached header's source and
    // release date. Computes no digest and runs no tool.
    static ManifestReferenceVersion manifestReferenceVersion(const ReferenceDescriptor& descriptor,
                                                             const std::optional<QString>& root);
    // One record per descriptor of references(pipeline), in that order.
    QList<ManifestReferenceVersion> manifestReferenceVersions(const std::optional<QString>& root,
                                                              const QString& pipeline) const;

private:
    QList<ReferenceDescriptor> m_descriptors;
};

} // namespace veltor

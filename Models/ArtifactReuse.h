#pragma once

#include "Services/Core/EnumCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltor {

// Derived artifacts (a mitochondrial BAM, an EBV call set, a star-allele result
// ...) carry a small JSON provenance sidecar that says for which sample, from
// which source file and as which kind they were made. This is the shared
// vocabulary and the reading side; the alignment-file profile exposes it as
// BAMFileProfile::ArtifactReuse. Stateless; every function may run on any thread.
class ArtifactReuse {
public:
    ArtifactReuse() = delete;

    // Stored in a sidecar as the case name.
    enum class Kind {
        mtBAM,
        mtVCF,
        mtFASTA,
        ebvVCF,
        ymtBAM,
        yBAM,
        yVCF,
        microarrayCombinedKit,
        microarrayPlatformExport,
        aldyPGx,
        kildaLPA,
        expansionHunter,
        kirT1K,
        t1kHLA,
        haplogrep,
        polygenicScore,
        verifyBamID2,
        telomere,
    };

    // One sidecar as read. Dates are ISO 8601 internet date-times to the second.
    struct ArtifactProvenance {
        qint64 schemaVersion = 0; // the writer writes 1; the reader checks no value
        Kind artifactKind = Kind::mtBAM;
        QString sampleName;
        QString sourcePath;
        QString sourceFilename;
        std::optional<QDateTime> sourceModificationDate;
        std::optional<qint64> sourceFileSize;
        QDateTime createdAt;

        bool operator==(const ArtifactProvenance&) const = default;

        // The sidecar of an artifact: in the artifact's folder, its full file
        // name followed by ".veltor-artifact.json".
        static QUrl sidecarURL(const QUrl& artifact);

        // The provenance of the artifact (not of its sidecar's URL); none when
        // the sidecar is missing, unreadable or does not decode as this record.
        // Never throws, logs nothing and never touches the file.
        static std::optional<ArtifactProvenance> read(const QUrl& artifact);

        // Decodes one sidecar object; throws JsonDecodeError for a missing
        // required key, a mistyped value, an unknown kind or a malformed date.
        // Unknown keys are ignored.
        static ArtifactProvenance fromJson(const QJsonObject& object);

        // The sidecar object as written: every member above, the optional
        // ones only when present, dates in UTC to the second.
        QJsonObject toJson() const;

        // Writes the sidecar of `artifact` (schema version 1) for a result
        // made from `source`, whose modification date and size are recorded
        // when they can be read. Creates the artifact's folder, then replaces
        // the sidecar atomically; indented JSON with sorted keys. Throws
        // PosixError (or IsolationError under test isolation) when the folder
        // or the file cannot be written.
        static void write(const QUrl& artifact, Kind kind, const QUrl& source, const QString& sampleName,
                          const QDateTime& createdAt);
    };

    // The source's modification date (UTC) and size, as the sidecar writer
    // records them; none when the file's attributes cannot be read. Symbolic
    // links are followed, so the record describes the file's content.
    static std::optional<QDateTime> modificationDate(const QUrl& file);
    static std::optional<qint64> fileSize(const QUrl& file);

    // An ISO 8601 internet date-time ("2024-05-01T10:20:30Z" or with a
    // "+02:00"-style offset), without fractional seconds; none for anything else.
    static std::optional<QDateTime> parseInternetDateTime(QStringView text);
};

template <> struct EnumCases<ArtifactReuse::Kind> {
    using K = ArtifactReuse::Kind;
    static constexpr std::array values{
        std::pair{K::mtBAM, std::string_view("mtBAM")},
        std::pair{K::mtVCF, std::string_view("mtVCF")},
        std::pair{K::mtFASTA, std::string_view("mtFASTA")},
        std::pair{K::ebvVCF, std::string_view("ebvVCF")},
        std::pair{K::ymtBAM, std::string_view("ymtBAM")},
        std::pair{K::yBAM, std::string_view("yBAM")},
        std::pair{K::yVCF, std::string_view("yVCF")},
        std::pair{K::microarrayCombinedKit, std::string_view("microarrayCombinedKit")},
        std::pair{K::microarrayPlatformExport, std::string_view("microarrayPlatformExport")},
        std::pair{K::aldyPGx, std::string_view("aldyPGx")},
        std::pair{K::kildaLPA, std::string_view("kildaLPA")},
        std::pair{K::expansionHunter, std::string_view("expansionHunter")},
        std::pair{K::kirT1K, std::string_view("kirT1K")},
        std::pair{K::t1kHLA, std::string_view("t1kHLA")},
        std::pair{K::haplogrep, std::string_view("haplogrep")},
        std::pair{K::polygenicScore, std::string_view("polygenicScore")},
        std::pair{K::verifyBamID2, std::string_view("verifyBamID2")},
        std::pair{K::telomere, std::string_view("telomere")},
    };
};

} // namespace veltor

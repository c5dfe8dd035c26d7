#pragma once

#include "Services/Artifacts/ArtifactIndex.h"
#include "Services/Artifacts/ArtifactLibraryRepositoryProtocol.h"
#include "Services/Exchange/KXRunDocument.h"

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace veltor {

// The artifact library on disk: "artifact-index.json" (a JSON array of the
// last scan's records, in scan order) and "runs/<record id>.kxrun", one run
// exchange document per record, under <application support>/Veltor/ArtifactLibrary
// unless a root is given. Searches answer from an in-memory index loaded from
// the records file at most once. Thread-safe; blocking.
class ArtifactLibraryRepository final : public ArtifactLibraryRepositoryProtocol {
public:
    // The records file is read bounded: a larger one is not a library.
    static constexpr qint64 maximumRecordsFileBytes = qint64(512) << 20;

    // Touches no file.
    explicit ArtifactLibraryRepository(std::optional<QString> root = std::nullopt);

    const QString& recordsPath() const { return m_recordsPath; }
    const QString& runsDirectory() const { return m_runsDirectory; }

    // The stored records; empty when the file is missing, no regular file,
    // too large, or any record in it does not decode. Never blocks on a FIFO.
    QList<VeltorArtifactRecord> loadRecords() const;

    // Loads the records file into the index on first use (a failed read too:
    // the library then stays empty until a scan replaces it).
    ArtifactIndexPage search(const ArtifactIndexQuery& query) override;

    // Writes the records file atomically (pretty-printed, keys sorted, "/"
    // escaped), then each run document (KXRunCodec::write, redacted) as
    // runs/<safeFileName(key)>.kxrun, then replaces the index. Throws the first
    // PosixError or JsonDecodeError; the index then keeps its old records.
    // Documents of earlier scans stay.
    void replace(const ArtifactLibraryScanResult& result) override;

    // Copies the record's run document byte for byte to `destination`
    // (replacing a regular file there atomically): the document stored under
    // the record's identifier, else one stored under its run identifier by an
    // earlier version when exactly this record of that run binds to it.
    // Nothing happens when the destination is the document itself. Throws
    // CancellationError, FileError fileNoSuchFile (no such record or
    // document), ArtifactLibraryExportError (legacy document unreadable or
    // not bound to exactly this record), FileError fileWriteFileExists (the
    // destination is a folder, link or other non-regular item), or the
    // PosixError of the copy or the rename. The destination is unchanged and
    // no temporary file is left after any failure.
    void exportRun(const QUuid& recordID, const QString& destination,
                   const CancellationToken& token = CancellationToken::none()) override;

    // The records file's form. decodeRecords throws JsonDecodeError for
    // malformed JSON or any record that does not decode.
    static QByteArray encodeRecords(const QList<VeltorArtifactRecord>& records);
    static QList<VeltorArtifactRecord> decodeRecords(const QByteArray& bytes);

    // Every character outside A-Z, a-z, 0-9, ".", "_" and "-" becomes "-".
    static QString safeFileName(const QString& text);

    // Whether `record` is one of the files of `document`: same sample and run,
    // and an artifact of the same kind with the record's file name. The
    // document is stored redacted, so the record's sample and file name also
    // match in their redacted form.
    static bool legacyBinding(const VeltorArtifactRecord& record, const KXRunDocument& document);

private:
    QString m_recordsPath;
    QString m_runsDirectory;
    ArtifactIndex m_index;
    std::mutex m_loadMutex; // guards m_isIndexLoaded and the first load
    bool m_isIndexLoaded = false;
    std::mutex m_writeMutex; // one replace() at a time
};

} // namespace veltor

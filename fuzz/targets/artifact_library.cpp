// The artifact library's stores: the run exchange document (".kxrun") and the
// records file ("artifact-index.json"). The first byte chooses the decoder;
// the rest is the file's bytes.
#include "fuzz/FuzzTarget.h"

#include "Services/Artifacts/ArtifactLibraryRepository.h"
#include "Services/Core/Error.h"
#include "Services/Exchange/KXRunCodec.h"

#include <cstdlib>

using namespace veltor;

namespace {

const KXRunCodec::UserIdentity fuzzUser{QStringLiteral("/home/ann"), QStringLiteral("ann")};

void decodeRunDocument(const QByteArray& content)
{
    const KXRunDocument document = KXRunCodec::decode(content);
    // What decodes encodes to a document that decodes to its redacted self,
    // and redaction is idempotent.
    const KXRunDocument again = KXRunCodec::decode(KXRunCodec::encode(document, fuzzUser));
    if (again != KXRunCodec::redacted(document, fuzzUser))
        std::abort();
    if (KXRunCodec::redacted(again, fuzzUser) != again)
        std::abort();
}

void decodeRecords(const QByteArray& content)
{
    const QList<VeltorArtifactRecord> records = ArtifactLibraryRepository::decodeRecords(content);
    if (ArtifactLibraryRepository::decodeRecords(ArtifactLibraryRepository::encodeRecords(records)) != records)
        std::abort();
}

void decodeLibrary(unsigned choice, QByteArrayView bytes)
{
    const QByteArray content = bytes.toByteArray();
    switch (choice) {
    case 0: decodeRunDocument(content); break;
    case 1: decodeRecords(content); break;
    default: break;
    }
}

} // namespace

VELTOR_FUZZ_TARGET(artifact_library)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    try {
        decodeLibrary(data[0] % 2, bytes);
    } catch (const Error& error) {
        (void)error.errorDescription();
    }
    return 0;
}

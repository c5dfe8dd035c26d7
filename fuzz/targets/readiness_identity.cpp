// File identities read back from stored JSON (journals, ready markers,
// provenance records): decoding either refuses with JsonDecodeError or gives
// an identity that survives writing and reading again unchanged.
#include "fuzz/FuzzTarget.h"

#include "Services/Core/JsonCoding.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(readiness_identity)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    VariantReadinessFileIdentity identity;
    try {
        identity = VariantReadinessFileIdentity::fromJson(document.object());
    } catch (const JsonDecodeError&) {
        return 0;
    }
    if (!std::isfinite(identity.modificationDate))
        return 0;
    const QByteArray written = QJsonDocument(identity.toJson()).toJson(QJsonDocument::Compact);
    if (VariantReadinessFileIdentity::fromJson(QJsonDocument::fromJson(written).object()) != identity)
        std::abort();
    return 0;
}

// Names that come from outside: what a tool prints for its version (and conda
// package records), and sample identifiers taken from file names, folder names
// and what the user types. The first byte chooses the function; the rest is
// the text (parts separated by "\n--8<--\n" where a function takes several).
#include "fuzz/FuzzTarget.h"

#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Suite/Foundation/ToolVersionSanitizer.h"

#include <QFileInfo>

#include <cstdlib>

using namespace veltor;

namespace {

bool isHLALASafe(const QString& id)
{
    if (id.isEmpty() || id.startsWith(u'_') || id.endsWith(u'_'))
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

// An identifier that names files and folders never names a path.
void checkNoPath(const QString& id)
{
    if (id.contains(u'/') || id.contains(QChar(0)))
        std::abort();
}

} // namespace

VELTOR_FUZZ_TARGET(identifiers)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 4) {
    case 0:
        if (const auto version = ToolVersionSanitizer::sanitizedVersion(text)) {
            if (version->isEmpty() || version->size() > 32 || version->contains(u'\n'))
                std::abort(); // documented: short, one line
        }
        break;
    case 1: {
        const QString cleaned = SampleIDResolver::sanitizeOverride(text);
        checkNoPath(cleaned);
        if (cleaned.contains(QStringLiteral("__")))
            std::abort(); // runs of "_" shrink to one
        if (!isHLALASafe(SampleIDResolver::sanitizeForHLALA(text)))
            std::abort();
        break;
    }
    case 2: {
        // File names as they arrive: a BAM, an R1 FASTQ (beside files of the
        // scratch folder), a raw-data file, an HLA*LA result.
        const QString folder = QFileInfo(fuzz::writeScratch(QStringLiteral("ids-anchor"), {})).absolutePath();
        const QString name = QString(text).replace(u'/', u'_');
        const QString path = folder + u'/' + name;
        (void)SampleIDResolver::fromBAM(path);
        checkNoPath(SampleIDResolver::fromFASTQ(path));
        checkNoPath(SampleIDResolver::fromSNP(path));
        (void)SampleIDResolver::fromHLATxt(path);
        if (!isHLALASafe(SampleIDResolver::hlaLaSampleID(path)))
            std::abort();
        break;
    }
    case 3: {
        const auto parts = fuzz::splitParts(bytes, 5);
        const auto part = [&](std::size_t i) -> std::optional<QString> {
            if (i >= parts.size())
                return std::nullopt;
            return QString::fromUtf8(parts[i]);
        };
        const QString fallback = part(4).value_or(QString());
        const QString id = SampleIDResolver::effective(part(0), part(1), part(2), part(3), fallback);
        if (id.isEmpty() && !fallback.isEmpty())
            std::abort(); // documented: empty only for an empty fallback
        (void)SampleIDResolver::fromHLATxt(part(0).value_or(QString()));
        break;
    }
    }
    return 0;
}

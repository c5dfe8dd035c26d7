#include "Services/Suite/Foundation/ReferenceChecksum.h"

#include "Platform/FileIdentity.h"
#include "Services/References/ReferencePairRecovery.h"
#include "Services/Suite/Foundation/ReferenceCompanionText_p.h"

#include <QStringList>

namespace veltor::ReferenceChecksum {

using namespace referencecompanion;

QString sidecarURL(const QString& file)
{
    return file + QStringLiteral(".sha256");
}

std::optional<QString> cachedSHA256(const QString& file)
{
    if (ReferencePairRecovery::hasPendingTransaction(file))
        return std::nullopt;
    const std::optional<QString> text = readUtf8(sidecarURL(file));
    if (!text)
        return std::nullopt;
    const QStringList fields = text->split(u'\t', Qt::KeepEmptyParts);
    const QString digest = fields.size() >= 2 ? fields.at(1) : QString();
    if (!isHexDigest(digest))
        return std::nullopt;
    const std::optional<FileIdentity> identity = FileIdentity::of(file, true);
    if (!identity)
        return std::nullopt;

    if (fields.size() == 6 && fields.at(0) == u"v2") {
        // Fields that do not parse are dropped, so the list no longer has the
        // identity's four values and cannot match.
        QList<quint64> recorded;
        for (qsizetype i = 2; i < 6; ++i)
            if (const std::optional<quint64> value = parseUnsigned(fields.at(i)))
                recorded << *value;
        const QList<quint64> current{quint64(identity->size), identity->modificationTimeBits(), identity->device,
                                     identity->file};
        return recorded == current ? std::optional<QString>(digest) : std::nullopt;
    }
    if (fields.size() == 7 && fields.at(0) == u"v3") {
        // The device number is not compared here: the volume UUID stands for it
        // and stays the same across remounts.
        const std::optional<QString> volume = FileIdentity::volumeUUID(identity->device);
        if (!volume || fields.at(4).isEmpty() || fields.at(4) != *volume)
            return std::nullopt;
        const std::optional<quint64> size = parseUnsigned(fields.at(2));
        const std::optional<quint64> time = parseUnsigned(fields.at(3));
        const std::optional<quint64> number = parseUnsigned(fields.at(5));
        if (size == quint64(identity->size) && time == identity->modificationTimeBits() && number == identity->file)
            return digest;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace veltor::ReferenceChecksum

#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include "Platform/FileQueries.h"
#include "Services/Analysis/SampleQC/FASTQLaneSiblings.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace veltor {
namespace {

// The name without its last extension ("a.b.c" -> "a.b"); a leading dot does
// not start an extension.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

QString SampleIDResolver::sanitizeOverride(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString result;
    result.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        const bool kept = c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
        const QChar out = kept ? c : QChar(u'_');
        if (out == u'_' && result.endsWith(u'_'))
            continue;
        result.append(out);
    }
    return result;
}

QString SampleIDResolver::fromFASTQ(const QString& r1Path)
{
    static const QRegularExpression readOne(QStringLiteral("[_.](?:r1|1)(?:_001)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lane(QStringLiteral("_L[0-9]{3}$"), QRegularExpression::CaseInsensitiveOption);

    QString name = withoutExtension(FileQueries::lastComponent(r1Path));
    const QString inner = extensionOf(name).toLower();
    if (inner == QStringLiteral("fastq") || inner == QStringLiteral("fq"))
        name = withoutExtension(name);

    const QString withoutRead = QString(name).remove(readOne);
    if (withoutRead != name) {
        name = withoutRead;
        // Lanes of one run keep their tags so that their identifiers stay distinct.
        if (FASTQLaneSiblings::otherLanes(r1Path).isEmpty())
            name.remove(lane);
    }
    const QString sanitized = sanitizeOverride(name);
    return sanitized.isEmpty() ? QStringLiteral("sample") : sanitized;
}

} // namespace veltor

namespace veltor {

QString SampleIDResolver::fromBAM(const QString& bamPath)
{
    QString name = QFileInfo(bamPath).fileName();
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    static const QStringList processingSuffixes{QStringLiteral("sorted"), QStringLiteral("markdup"),
                                                QStringLiteral("dedup"),  QStringLiteral("dedupped"),
                                                QStringLiteral("aligned"), QStringLiteral("bqsr")};
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& suffix : processingSuffixes) {
            for (const QChar separator : {u'_', u'.', u'-'}) {
                const QString ending = separator + suffix;
                if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive)) {
                    name.chop(ending.size());
                    stripped = true;
                }
            }
        }
    }
    const QString sanitized = sanitizeOverride(name);
    return sanitized.isEmpty() ? QStringLiteral("sample") : sanitized;
}

QString SampleIDResolver::sanitizeForHLALA(const QString& sampleID)
{
    QString result = sampleID;
    for (QChar& c : result)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            c = u'_';
    return result;
}

} // namespace veltor

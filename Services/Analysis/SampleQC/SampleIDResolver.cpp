#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include "Platform/FileQueries.h"
#include "Services/Analysis/SampleQC/FASTQLaneSiblings.h"

#include <QDir>
#include <QList>
#include <QRegularExpression>
#include <QSet>

namespace veltor {
namespace {

const QString placeholder = QStringLiteral("sample");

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

QString stemOf(const QString& path)
{
    return withoutExtension(FileQueries::lastComponent(path));
}

bool isCombiningMark(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: return false;
    }
}

bool isASCIIToken(char32_t scalar)
{
    return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z')
        || (scalar >= U'0' && scalar <= U'9') || scalar == U'_' || scalar == U'-';
}

void appendScalar(QString& text, char32_t scalar)
{
    text.append(QString::fromUcs4(&scalar, 1));
}

} // namespace

QString SampleIDResolver::sanitizeOverride(const QString& text)
{
    const QList<uint> scalars = text.trimmed().toUcs4();
    QString result;
    result.reserve(scalars.size());
    bool afterLetterOrNumber = false;
    for (const uint value : scalars) {
        const auto scalar = char32_t(value);
        // An accent written as its own combining character belongs to the
        // letter before it (a decomposed "ü" is still a letter).
        if (afterLetterOrNumber && isCombiningMark(scalar)) {
            appendScalar(result, scalar);
            continue;
        }
        afterLetterOrNumber = QChar::isLetterOrNumber(scalar);
        if (afterLetterOrNumber || scalar == U'-' || scalar == U'.') {
            appendScalar(result, scalar);
        } else if (!result.endsWith(QLatin1Char('_'))) {
            result.append(QLatin1Char('_'));
        }
    }
    return result;
}

QString SampleIDResolver::fromBAM(const QString& bamPath)
{
    QString name = stemOf(bamPath);
    // One pass in this order: "x.sorted.markdup" loses both, "x.markdup.sorted"
    // only ".sorted".
    static const QStringList processingSuffixes{QStringLiteral(".markdup"), QStringLiteral(".sorted"),
                                                QStringLiteral(".dedup"),   QStringLiteral(".sort"),
                                                QStringLiteral(".bwa"),     QStringLiteral(".align")};
    for (const QString& suffix : processingSuffixes)
        if (name.endsWith(suffix))
            name.chop(suffix.size());
    return name;
}

QString SampleIDResolver::fromFASTQ(const QString& r1Path)
{
    static const QRegularExpression readOne(QStringLiteral("[_.](?:r1|1)(?:_001)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lane(QStringLiteral("_L[0-9]{3}$"), QRegularExpression::CaseInsensitiveOption);

    QString name = stemOf(r1Path);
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
    return sanitized.isEmpty() ? placeholder : sanitized;
}

QString SampleIDResolver::fromSNP(const QString& snpPath)
{
    const QString sanitized = sanitizeOverride(stemOf(snpPath));
    return sanitized.isEmpty() ? placeholder : sanitized;
}

QString SampleIDResolver::fromHLATxt(const QString& path)
{
    const QString stem = stemOf(path);
    if (stem.compare(QStringLiteral("R1_bestguess"), Qt::CaseInsensitive) != 0) {
        for (const QString& marker :
             {QStringLiteral("_R1_bestguess"), QStringLiteral("_bestguess"), QStringLiteral("_hla")}) {
            const qsizetype at = stem.lastIndexOf(marker, -1, Qt::CaseInsensitive);
            if (at > 0)
                return stem.left(at);
        }
    }

    // HLA*LA's own "R1_bestguess.txt" says nothing about the sample: its folders do.
    static const QSet<QString> genericFolders{
        QStringLiteral("downloads"), QStringLiteral("documents"), QStringLiteral("desktop"), QStringLiteral("tmp"),
        QStringLiteral("temp"),      QStringLiteral("hla"),       QStringLiteral("output"),  QStringLiteral("out"),
        QStringLiteral("results"),   QStringLiteral("data")};
    const QString parent = FileQueries::parentPath(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QString parentName = FileQueries::lastComponent(parent);
    const QString lowered = parentName.toLower();
    if (lowered == QStringLiteral("hla"))
        return FileQueries::lastComponent(FileQueries::parentPath(parent));
    if (genericFolders.contains(lowered))
        return stem;
    return parentName;
}

QString SampleIDResolver::effective(const std::optional<QString>& override, const std::optional<QString>& bamPath,
                                    const std::optional<QString>& fastqR1Path, const std::optional<QString>& snpPath,
                                    const QString& fallback)
{
    if (override) {
        const QString sanitized = sanitizeOverride(*override);
        if (!sanitized.isEmpty())
            return sanitized;
    }
    // A BAM path whose name leaves nothing (an empty path) gives
    // way to the next source, so the identifier is never empty while a
    // fallback exists.
    if (bamPath) {
        const QString fromAlignment = fromBAM(*bamPath);
        if (!fromAlignment.isEmpty())
            return fromAlignment;
    }
    if (fastqR1Path)
        return fromFASTQ(*fastqR1Path);
    if (snpPath)
        return fromSNP(*snpPath);
    if (fallback.isEmpty())
        return QString();
    const QString sanitized = sanitizeOverride(fallback);
    return sanitized.isEmpty() ? placeholder : sanitized;
}

QString SampleIDResolver::sanitizeForHLALA(const QString& sampleID)
{
    QString result;
    result.reserve(sampleID.size());
    bool inRun = false;
    for (const uint value : sampleID.toUcs4()) {
        const auto scalar = char32_t(value);
        if (isASCIIToken(scalar)) {
            result.append(QChar(char16_t(scalar)));
            inRun = false;
        } else if (!inRun) {
            result.append(QLatin1Char('_'));
            inRun = true;
        }
    }
    qsizetype first = 0;
    while (first < result.size() && result.at(first) == u'_')
        ++first;
    qsizetype last = result.size();
    while (last > first && result.at(last - 1) == u'_')
        --last;
    result = result.mid(first, last - first);
    return result.isEmpty() ? placeholder : result;
}

QString SampleIDResolver::hlaLaSampleID(const QString& bamPath)
{
    return sanitizeForHLALA(fromBAM(bamPath));
}

} // namespace veltor

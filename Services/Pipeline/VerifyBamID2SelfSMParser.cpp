#include "Services/Pipeline/VerifyBamID2SelfSMParser.h"

#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineCommandText.h"
#include "Services/Pipeline/PipelineFileBytes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>

namespace veltor::VerifyBamID2SelfSMParser {
namespace {

const QStringList sampleKeys{QStringLiteral("SEQ_ID"), QStringLiteral("SAMPLE"), QStringLiteral("SAMPLE_ID"),
                             QStringLiteral("RG"), QStringLiteral("CHIP_ID")};
const QStringList freeMixKeys{QStringLiteral("FREEMIX"), QStringLiteral("FREE_MIX")};
const QStringList snpKeys{QStringLiteral("SNPS"), QStringLiteral("#SNPS"), QStringLiteral("NUM_SNPS")};
const QStringList readKeys{QStringLiteral("READS"), QStringLiteral("#READS"), QStringLiteral("NUM_READS")};
const QStringList depthKeys{QStringLiteral("AVG_DP"), QStringLiteral("AVGDEPTH"), QStringLiteral("DEPTH")};

bool isBlankOrNewline(QChar c)
{
    return c.isSpace() || pipelinetext::isNewline(c);
}

bool hasSurroundingSpace(const QString& value)
{
    return value.isEmpty() || isBlankOrNewline(value.front()) || isBlankOrNewline(value.back());
}

std::optional<double> readDouble(const QString& value)
{
    if (hasSurroundingSpace(value))
        return std::nullopt;
    bool ok = false;
    const double number = QLocale::c().toDouble(value, &ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

std::optional<qint64> readInt(const QString& value)
{
    if (hasSurroundingSpace(value))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

QStringList valuesFor(const QMap<QString, QString>& fields, const QStringList& keys)
{
    QStringList values;
    for (const QString& key : keys) {
        const auto found = fields.constFind(normalizedColumnName(key));
        if (found != fields.constEnd())
            values.append(*found);
    }
    return values;
}

// Each count that is present reads as a non-negative number.
bool countsAreValid(const QMap<QString, QString>& fields)
{
    for (const char* key : {"SNPS", "NUM_SNPS", "READS", "NUM_READS"}) {
        const auto found = fields.constFind(QString::fromLatin1(key));
        if (found == fields.constEnd())
            continue;
        const auto number = readInt(*found);
        if (!number || *number < 0)
            return false;
    }
    for (const char* key : {"AVG_DP", "AVGDEPTH", "DEPTH"}) {
        const auto found = fields.constFind(QString::fromLatin1(key));
        if (found == fields.constEnd())
            continue;
        const auto number = readDouble(*found);
        if (!number || !std::isfinite(*number) || *number < 0)
            return false;
    }
    return true;
}

} // namespace

QString ParseError::errorDescription() const
{
    return l10n(QStringLiteral("selfSM.invalidResult"));
}

QStringList normalizedColumns(const QString& line)
{
    if (!line.contains(u'\t'))
        return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList columns = line.split(u'\t');
    for (QString& column : columns) {
        qsizetype start = 0;
        qsizetype end = column.size();
        while (start < end && (column[start] == u' ' || column[start] == u'\t'))
            ++start;
        while (end > start && (column[end - 1] == u' ' || column[end - 1] == u'\t'))
            --end;
        column = column.mid(start, end - start);
    }
    return columns;
}

QString normalizedColumnName(const QString& name)
{
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && name[start] == u'#')
        ++start;
    while (end > start && name[end - 1] == u'#')
        --end;
    return name.mid(start, end - start).toUpper().replace(u'-', u'_');
}

std::optional<QString> firstString(const QMap<QString, QString>& fields, const QStringList& keys)
{
    for (const QString& value : valuesFor(fields, keys)) {
        if (!value.isEmpty() && value != QStringLiteral("."))
            return value;
    }
    return std::nullopt;
}

std::optional<double> firstDouble(const QMap<QString, QString>& fields, const QStringList& keys)
{
    for (const QString& value : valuesFor(fields, keys)) {
        if (const auto number = readDouble(value))
            return number;
    }
    return std::nullopt;
}

std::optional<qint64> firstInt(const QMap<QString, QString>& fields, const QStringList& keys)
{
    for (const QString& value : valuesFor(fields, keys)) {
        if (const auto number = readInt(value))
            return number;
    }
    return std::nullopt;
}

VerifyBamID2SelfSMResult parse(const QString& text, const QString& fallbackSampleID)
{
    QStringList lines;
    for (QStringView line : pipelinetext::nonEmptyLines(text)) {
        bool blank = true;
        for (QChar c : line)
            blank = blank && isBlankOrNewline(c);
        if (!blank)
            lines.append(line.toString());
    }

    qsizetype headerIndex = -1;
    for (qsizetype i = 0; i < lines.size() && headerIndex < 0; ++i) {
        if (lines[i].toUpper().contains(QStringLiteral("FREEMIX")))
            headerIndex = i;
    }
    VerifyBamID2SelfSMResult result;
    result.sampleID = fallbackSampleID;
    if (headerIndex < 0)
        return result;

    QStringList header = normalizedColumns(lines[headerIndex]);
    for (QString& column : header)
        column = normalizedColumnName(column);
    QStringList dataRows;
    for (qsizetype i = headerIndex + 1; i < lines.size(); ++i) {
        if (!lines[i].startsWith(u'#'))
            dataRows.append(lines[i]);
    }
    const QStringList values = dataRows.isEmpty() ? QStringList() : normalizedColumns(dataRows.front());
    for (qsizetype i = 0; i < header.size() && i < values.size(); ++i)
        result.rawFields.insert(header[i], values[i]);

    result.sampleID = firstString(result.rawFields, sampleKeys).value_or(fallbackSampleID);
    const bool countsValid = countsAreValid(result.rawFields);
    const bool structureValid = dataRows.size() == 1 && values.size() == header.size()
        && QSet<QString>(header.begin(), header.end()).size() == header.size()
        && header.contains(QStringLiteral("FREEMIX"));
    result.snpCount = firstInt(result.rawFields, snpKeys);
    result.readCount = firstInt(result.rawFields, readKeys);
    result.averageDepth = firstDouble(result.rawFields, depthKeys);
    const auto freeMix = firstDouble(result.rawFields, freeMixKeys);
    if (freeMix && std::isfinite(*freeMix) && *freeMix >= 0 && *freeMix <= 1 && countsValid && structureValid)
        result.freeMix = freeMix;
    return result;
}

VerifyBamID2SelfSMResult parseFile(const QString& path)
{
    const QByteArray bytes = pipelinetext::readFileBytes(path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw PosixError(EILSEQ, path);
    const VerifyBamID2SelfSMResult result = parse(text, QFileInfo(path).completeBaseName());
    if (result.level() == VerifyBamID2SelfSMResult::ContaminationLevel::notAssessable)
        throw ParseError();
    return result;
}

} // namespace veltor::VerifyBamID2SelfSMParser

#include "Models/RunRecord.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltor {
namespace {

// Characters that continue a file name, so that a match followed or preceded by
// one is part of another path.
bool continuesName(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
}

QString replaceWholePath(const QString& text, const QString& path)
{
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(path, from);
        if (at < 0)
            break;
        const qsizetype end = at + path.size();
        const bool startsPath = at == 0 || (text.at(at - 1) != u'/' && !continuesName(text.at(at - 1)));
        const bool endsPath = end == text.size() || !continuesName(text.at(end));
        result.append(QStringView(text).mid(from, at - from));
        result.append(startsPath && endsPath ? QStringLiteral("~") : path);
        from = end;
    }
    result.append(QStringView(text).mid(from));
    return result;
}

} // namespace

RunRecord::RunRecord(QUuid id, QDateTime date, QString sampleName, double durationSeconds, double avgBatchTimeSec,
                     bool tempPathIsInternal, QString outcome, RunType runType, QString runLog,
                     QList<PipelineCommandPerformanceSummary> performanceSummary, std::optional<QString> runId)
    : m_id(id)
    , m_date(std::move(date))
    , m_sampleName(std::move(sampleName))
    , m_durationSeconds(durationSeconds)
    , m_avgBatchTimeSec(avgBatchTimeSec)
    , m_tempPathIsInternal(tempPathIsInternal)
    , m_outcome(std::move(outcome))
    , m_runType(runType)
    , m_runLog(redactLog(runLog))
    , m_performanceSummary(std::move(performanceSummary))
    , m_runId(std::move(runId))
{}

QString RunRecord::redactLog(const QString& log)
{
    return redactLog(log, {VeltorRuntime::homeDirectory(), QDir::homePath()});
}

QString RunRecord::redactLog(const QString& log, const QStringList& homeDirectories)
{
    QStringList homes;
    for (const QString& home : homeDirectories) {
        QString clean = home;
        while (clean.size() > 1 && clean.endsWith(u'/'))
            clean.chop(1);
        if (!clean.isEmpty() && clean != u"/" && !homes.contains(clean))
            homes.append(clean);
    }
    // The longer first, in case one home folder lies inside the other.
    std::sort(homes.begin(), homes.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString result = log;
    for (const QString& home : std::as_const(homes))
        result = replaceWholePath(result, home);
    return result;
}

bool RunRecord::isSuccess() const
{
    const QString outcomeText = m_outcome.trimmed().toLower();
    return outcomeText == u"success" || outcomeText == u"erfolg" || outcomeText == l10n("misc.success").toLower();
}

QString RunRecord::outcomeLabel() const
{
    return isSuccess() ? l10n("misc.success") : m_outcome;
}

QString RunRecord::dateLabel() const
{
    return m_date.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm"));
}

QString RunRecord::durationLabel() const
{
    // Clamped: a damaged file must not be able to overflow the conversion.
    constexpr double limit = 9.0e18;
    const double clamped = std::isfinite(m_durationSeconds) ? std::clamp(m_durationSeconds, -limit, limit) : 0.0;
    const qint64 seconds = qint64(std::trunc(clamped));
    if (seconds >= 3600)
        return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
    if (seconds % 3600 >= 60)
        return QStringLiteral("%1m %2s").arg((seconds % 3600) / 60).arg(seconds % 60);
    return QStringLiteral("%1s").arg(seconds % 60);
}

QJsonObject RunRecord::toJson() const
{
    QJsonArray summaries;
    for (const PipelineCommandPerformanceSummary& summary : m_performanceSummary)
        summaries.append(summary.toJson());
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(m_id)},
        {QStringLiteral("date"), json::toReferenceSeconds(m_date)},
        {QStringLiteral("sampleName"), m_sampleName},
        {QStringLiteral("durationSeconds"), m_durationSeconds},
        {QStringLiteral("avgBatchTimeSec"), m_avgBatchTimeSec},
        {QStringLiteral("tempPathIsInternal"), m_tempPathIsInternal},
        {QStringLiteral("outcome"), m_outcome},
        {QStringLiteral("runType"), toRaw(m_runType)},
        {QStringLiteral("runLog"), m_runLog},
        {QStringLiteral("performanceSummary"), summaries},
    };
    if (m_runId)
        object.insert(QStringLiteral("runId"), *m_runId);
    return object;
}

RunRecord RunRecord::fromJson(const QJsonObject& object)
{
    const std::optional<QUuid> id = json::uuidFromText(json::string(object, QStringLiteral("id")));
    if (!id)
        throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("not a UUID"));
    const QDateTime date = json::fromReferenceSeconds(json::number(object, QStringLiteral("date")));
    const QString sampleName = json::string(object, QStringLiteral("sampleName"));
    const double durationSeconds = json::number(object, QStringLiteral("durationSeconds"));
    const QString outcome = json::string(object, QStringLiteral("outcome"));

    // Fields added over time: a missing or unreadable one takes its default
    // instead of costing the whole record.
    const QJsonValue batch = object.value(QStringLiteral("avgBatchTimeSec"));
    const QJsonValue internal = object.value(QStringLiteral("tempPathIsInternal"));
    const QJsonValue type = object.value(QStringLiteral("runType"));
    const QJsonValue log = object.value(QStringLiteral("runLog"));
    const QJsonValue runId = object.value(QStringLiteral("runId"));
    QList<PipelineCommandPerformanceSummary> summaries;
    const QJsonValue summaryValue = object.value(QStringLiteral("performanceSummary"));
    if (summaryValue.isArray()) {
        try {
            for (const QJsonValue element : summaryValue.toArray()) {
                if (!element.isObject())
                    throw JsonDecodeError(QStringLiteral("performanceSummary"), QStringLiteral("expected an object"));
                summaries.append(PipelineCommandPerformanceSummary::fromJson(element.toObject()));
            }
        } catch (const JsonDecodeError&) {
            summaries.clear(); // all or nothing, as one list
        }
    }

    RunRecord record(*id, date, sampleName, durationSeconds, batch.isDouble() ? batch.toDouble() : 0.0,
                     internal.isBool() && internal.toBool(), outcome,
                     fromRaw<RunType>(type.toString()).value_or(RunType::alignment), QString(), std::move(summaries),
                     runId.isString() ? std::optional<QString>(runId.toString()) : std::nullopt);
    record.m_runLog = log.isString() ? log.toString() : QString(); // as stored
    return record;
}

} // namespace veltor

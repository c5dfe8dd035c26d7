#include "App/Models/LogEntryFilter.h"

#include "Services/Core/Localization.h"

#include <QRegularExpression>

namespace veltor {

namespace {

// Case- and diacritic-insensitive form: decomposed, marks removed, case folded.
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            result.append(c);
    }
    return result.toCaseFolded();
}

bool passesLevel(LogEntryFilter filter, const LogModel::LogEntry& entry)
{
    switch (filter) {
    case LogEntryFilter::all: return true;
    case LogEntryFilter::warnings: return entry.isWarning();
    case LogEntryFilter::errors: return entry.isError();
    }
    return true;
}

} // namespace

QString LogEntryFilters::title(LogEntryFilter filter)
{
    switch (filter) {
    case LogEntryFilter::all: return l10n(QStringLiteral("logs.filter.all"));
    case LogEntryFilter::warnings: return l10n(QStringLiteral("logs.filter.warnings"));
    case LogEntryFilter::errors: return l10n(QStringLiteral("logs.onlyErrors"));
    }
    return {};
}

QList<LogModel::LogEntry> LogEntryFilters::apply(LogEntryFilter filter, const QList<LogModel::LogEntry>& entries,
                                                 const QString& query)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList words = query.split(whiteSpace, Qt::SkipEmptyParts);
    for (QString& word : words)
        word = folded(word);

    QList<LogModel::LogEntry> kept;
    for (const LogModel::LogEntry& entry : entries) {
        if (!passesLevel(filter, entry))
            continue;
        if (!words.isEmpty()) {
            const QString text = folded(entry.text);
            if (!std::all_of(words.cbegin(), words.cend(),
                             [&text](const QString& word) { return text.contains(word); }))
                continue;
        }
        kept.append(entry);
    }
    return kept;
}

} // namespace veltor

#include "Services/Core/Localization.h"

#include "Services/Core/Logging.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <atomic>

VELTOR_LOGGING_CATEGORY(lcLocalization, "Localization")

namespace veltor::Localization {
namespace {

using Table = QHash<QString, QString>;

struct LoadedTable {
    Table texts;
    QStringList duplicates;
};

// Loads "<lang>/*.json" from the compiled-in resources. Each file is one flat
// object of key to text; a key defined twice is a build fault and logged.
LoadedTable loadTable(Language language)
{
    LoadedTable loaded;
    Table& table = loaded.texts;
    const QString folder = QStringLiteral(":/l10n/") + toRaw(language);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcLocalization) << "cannot open" << file.fileName();
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qCWarning(lcLocalization) << "broken table" << file.fileName() << error.errorString();
            continue;
        }
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (table.contains(it.key())) {
                qCWarning(lcLocalization) << "key defined twice:" << it.key() << "in" << file.fileName();
                loaded.duplicates.append(it.key());
            }
            table.insert(it.key(), it.value().toString());
        }
    }
    return loaded;
}

const LoadedTable& loadedTable(Language language)
{
    // Function-local statics: loaded once, on first use, thread-safely.
    static const LoadedTable german = loadTable(Language::german);
    static const LoadedTable english = loadTable(Language::english);
    return language == Language::german ? german : english;
}

const Table& table(Language language)
{
    return loadedTable(language).texts;
}

std::atomic<Language> currentLanguage{Language::german};

} // namespace

Language interfaceLanguage()
{
    return currentLanguage.load(std::memory_order_relaxed);
}

void setInterfaceLanguage(Language language)
{
    currentLanguage.store(language, std::memory_order_relaxed);
}

bool contains(Language language, const QString& key)
{
    return table(language).contains(key);
}

QString lookup(Language language, const QString& key)
{
    const Table& texts = table(language);
    const auto it = texts.constFind(key);
    if (it != texts.constEnd())
        return *it;
    static QMutex mutex;
    static QSet<QString> reported;
    {
        QMutexLocker lock(&mutex);
        if (!reported.contains(key)) {
            reported.insert(key);
            qCWarning(lcLocalization) << "missing text for key" << key << "in" << toRaw(language);
        }
    }
    return QStringLiteral("⟦") + key + QStringLiteral("⟧");
}

QStringList keys(Language language)
{
    QStringList result = table(language).keys();
    result.sort();
    return result;
}

QStringList duplicateKeys(Language language)
{
    return loadedTable(language).duplicates;
}

QString format(const QString& text, const QStringList& arguments)
{
    QString result;
    result.reserve(text.size() + 16 * arguments.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'%' && i + 1 < n && text.at(i + 1).isDigit() && text.at(i + 1) != u'0') {
            qsizetype j = i + 1;
            int number = 0;
            while (j < n && j < i + 3 && text.at(j).isDigit())
                number = number * 10 + text.at(j++).digitValue();
            if (number <= arguments.size()) {
                result += arguments.at(number - 1);
                i = j - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QList<int> placeholders(const QString& text)
{
    QList<int> numbers;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (text.at(i) != u'%' || !text.at(i + 1).isDigit() || text.at(i + 1) == u'0')
            continue;
        qsizetype j = i + 1;
        int number = 0;
        while (j < n && j < i + 3 && text.at(j).isDigit())
            number = number * 10 + text.at(j++).digitValue();
        if (!numbers.contains(number))
            numbers.append(number);
        i = j - 1;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace veltor::Localization

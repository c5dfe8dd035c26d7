#pragma once

#include "Models/AppSettingTypes.h"
#include "Services/Updates/UpdateCheckSchedule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// One choice of a choice list without its value, so that choices of every value
// type can be handled in one list (the catalog's search words, labels).
struct AppSettingChoiceMetadata {
    QString token;                   // stable identifier of the choice
    std::optional<QString> labelKey; // none for labels that are never translated
    QString labelFallback;           // "%d" (or "%1") takes integerFormatArgument
    std::optional<qint64> integerFormatArgument;
    QStringList aliases; // extra search words

    bool operator==(const AppSettingChoiceMetadata&) const = default;

    // The label in a language: the key's text in the table of `languageCode`
    // ("de", "en"; none or another language: the interface language) or the
    // fallback; with an integer argument that text is a format for the number,
    // written with the locale of `languageCode` (none: the default locale).
    QString localizedLabel(const std::optional<QString>& languageCode = std::nullopt) const;
};

// One choice a setting offers: the value it stores, its token and its label.
template <class Value> struct AppSettingChoice {
    Value value;
    QString token;
    std::optional<QString> labelKey;
    QString labelFallback;
    std::optional<qint64> integerFormatArgument;
    QStringList aliases;

    bool operator==(const AppSettingChoice&) const = default;

    // A choice whose label is looked up under `key`.
    static AppSettingChoice keyed(Value value, QString token, QString key, QString fallback,
                                  std::optional<qint64> integerArgument = std::nullopt, QStringList aliases = {})
    {
        return {std::move(value),    std::move(token), std::move(key),
                std::move(fallback), integerArgument,  std::move(aliases)};
    }
    // A choice with a label that is never translated.
    static AppSettingChoice fixed(Value value, QString token, QString label, QStringList aliases = {})
    {
        return {std::move(value), std::move(token), std::nullopt, std::move(label), std::nullopt, std::move(aliases)};
    }

    const QString& id() const { return token; }
    AppSettingChoiceMetadata metadata() const
    {
        return {token, labelKey, labelFallback, integerFormatArgument, aliases};
    }
    QString localizedLabel(const std::optional<QString>& languageCode = std::nullopt) const
    {
        return metadata().localizedLabel(languageCode);
    }
    QString label() const { return localizedLabel(); }
};

// The choice list of every option group, built once on first use (thread-safe)
// and read-only afterwards. The settings pages build their menus from these
// lists; the settings search adds searchTerms() to the setting that offers them.
namespace AppSettingsOptionCatalog {

// Value: the raw value of VeltorLanguagePreference ("system", "de", "en").
const QList<AppSettingChoice<QString>>& language();
const QList<AppSettingChoice<CompletionBehavior>>& completionBehavior();
const QList<AppSettingChoice<ReportInputMode>>& reportInputMode();
const QList<AppSettingChoice<ReportGenerationMode>>& reportGenerationMode();
const QList<AppSettingChoice<PDFPreviewMode>>& pdfPreviewMode();
const QList<AppSettingChoice<InterruptedRunScanPolicy>>& interruptedRunScan();
const QList<AppSettingChoice<InputRestorationPolicy>>& inputRestoration();
// Value: gigabytes of the free-storage reserve.
const QList<AppSettingChoice<qint64>>& storageReserve();
const QList<AppSettingChoice<RunHistoryRetention>>& runHistoryRetention();
const QList<AppSettingChoice<LogRetentionPeriod>>& logRetention();
const QList<AppSettingChoice<UpdateCheckSchedule>>& updateSchedule();
const QList<AppSettingChoice<ResourceProfile>>& resourceProfile();
// Value: the read aligner's name.
const QList<AppSettingChoice<QString>>& aligner();
const QList<AppSettingChoice<NotificationSamplePrivacy>>& notificationPrivacy();
const QList<AppSettingChoice<NotificationDeliveryPolicy>>& notificationDelivery();

// The group's choices without their values, in list order.
QList<AppSettingChoiceMetadata> metadata(AppSettingOptionGroup group);

// The search words of all the group's choices: per choice its token, its label
// (interface language), its German and English label and its aliases; empty
// texts and repeats (exact comparison) dropped, first occurrence kept.
QStringList searchTerms(AppSettingOptionGroup group);

} // namespace AppSettingsOptionCatalog

} // namespace veltor

#pragma once

// The small closed vocabularies of the settings: the typed values preferences
// take, the settings categories, and the record that describes one setting in
// the settings registry. All plain values, usable from any thread.

#include "Services/Core/EnumCoding.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <set>
#include <type_traits>

namespace veltor {

// --- typed setting values ------------------------------------------------------------
// Each is stored by PreferencesState under its own key as its raw value.

// What happens when work that wrote output finishes.
enum class CompletionBehavior { ask, showInVeltor, revealInFinder, nothing };

// Whether system notifications name the sample.
enum class NotificationSamplePrivacy { hideSampleID, includeSampleID };

// Deliver system notifications only while the application is in the background, or always.
enum class NotificationDeliveryPolicy { backgroundOnly, always };

// How many runs the run history holds at most. Number-backed: the raw value is
// the count (stored under "runHistoryLimit", written to settings files as a number).
enum class RunHistoryRetention { twentyFive = 25, fifty = 50, hundred = 100, twoHundredFifty = 250, fiveHundred = 500 };

// After how many days session logs may be pruned. Number-backed: the raw value
// is the number of days ("logRetentionDays").
enum class LogRetentionPeriod { sevenDays = 7, thirtyDays = 30, ninetyDays = 90, oneYear = 365 };

// Report inputs detected automatically or chosen by hand.
enum class ReportInputMode { automatic, manual };

// Reports only on request, or a PDF report produced automatically after a run.
enum class ReportGenerationMode { manual, automaticPDF };

// Zoom of the PDF preview: whole page or page width.
enum class PDFPreviewMode { fitPage, fitWidth };

// Look for interrupted runs at launch and ask whether to resume them, or do not
// look. Files written by older versions may hold "automatic", read as ask (see
// fromJsonValue); fromRaw accepts only "ask" and "off".
enum class InterruptedRunScanPolicy { ask, off };

// At launch: ask whether to restore the last inputs, restore them, or forget them.
enum class InputRestorationPolicy { ask, restore, forget };

// How much of the computer external tools may use (stored under "resourceProfile";
// the execution resource budget derives the thread limit from it).
enum class ResourceProfile { automatic, efficient, balanced, maximum };

template <> struct EnumCases<CompletionBehavior> {
    static constexpr std::array values{
        std::pair{CompletionBehavior::ask, std::string_view("ask")},
        std::pair{CompletionBehavior::showInVeltor, std::string_view("showInVeltor")},
        std::pair{CompletionBehavior::revealInFinder, std::string_view("revealInFinder")},
        std::pair{CompletionBehavior::nothing, std::string_view("nothing")},
    };
};

template <> struct EnumCases<NotificationSamplePrivacy> {
    static constexpr std::array values{
        std::pair{NotificationSamplePrivacy::hideSampleID, std::string_view("hideSampleID")},
        std::pair{NotificationSamplePrivacy::includeSampleID, std::string_view("includeSampleID")},
    };
};

template <> struct EnumCases<NotificationDeliveryPolicy> {
    static constexpr std::array values{
        std::pair{NotificationDeliveryPolicy::backgroundOnly, std::string_view("backgroundOnly")},
        std::pair{NotificationDeliveryPolicy::always, std::string_view("always")},
    };
};

template <> struct EnumCases<RunHistoryRetention> {
    static constexpr std::array values{
        std::pair{RunHistoryRetention::twentyFive, std::string_view("25")},
        std::pair{RunHistoryRetention::fifty, std::string_view("50")},
        std::pair{RunHistoryRetention::hundred, std::string_view("100")},
        std::pair{RunHistoryRetention::twoHundredFifty, std::string_view("250")},
        std::pair{RunHistoryRetention::fiveHundred, std::string_view("500")},
    };
};

template <> struct EnumCases<LogRetentionPeriod> {
    static constexpr std::array values{
        std::pair{LogRetentionPeriod::sevenDays, std::string_view("7")},
        std::pair{LogRetentionPeriod::thirtyDays, std::string_view("30")},
        std::pair{LogRetentionPeriod::ninetyDays, std::string_view("90")},
        std::pair{LogRetentionPeriod::oneYear, std::string_view("365")},
    };
};

template <> struct EnumCases<ReportInputMode> {
    static constexpr std::array values{
        std::pair{ReportInputMode::automatic, std::string_view("automatic")},
        std::pair{ReportInputMode::manual, std::string_view("manual")},
    };
};

template <> struct EnumCases<ReportGenerationMode> {
    static constexpr std::array values{
        std::pair{ReportGenerationMode::manual, std::string_view("manual")},
        std::pair{ReportGenerationMode::automaticPDF, std::string_view("automaticPDF")},
    };
};

template <> struct EnumCases<PDFPreviewMode> {
    static constexpr std::array values{
        std::pair{PDFPreviewMode::fitPage, std::string_view("fitPage")},
        std::pair{PDFPreviewMode::fitWidth, std::string_view("fitWidth")},
    };
};

template <> struct EnumCases<InterruptedRunScanPolicy> {
    static constexpr std::array values{
        std::pair{InterruptedRunScanPolicy::ask, std::string_view("ask")},
        std::pair{InterruptedRunScanPolicy::off, std::string_view("off")},
    };
};

template <> struct EnumCases<InputRestorationPolicy> {
    static constexpr std::array values{
        std::pair{InputRestorationPolicy::ask, std::string_view("ask")},
        std::pair{InputRestorationPolicy::restore, std::string_view("restore")},
        std::pair{InputRestorationPolicy::forget, std::string_view("forget")},
    };
};

template <> struct EnumCases<ResourceProfile> {
    static constexpr std::array values{
        std::pair{ResourceProfile::automatic, std::string_view("automatic")},
        std::pair{ResourceProfile::efficient, std::string_view("efficient")},
        std::pair{ResourceProfile::balanced, std::string_view("balanced")},
        std::pair{ResourceProfile::maximum, std::string_view("maximum")},
    };
};

// The number of a number-backed setting (25 for RunHistoryRetention::twentyFive).
constexpr int rawNumber(RunHistoryRetention value)
{
    return int(value);
}
constexpr int rawNumber(LogRetentionPeriod value)
{
    return int(value);
}

// The case whose number is exactly `number`; none for any other number.
template <class E>
requires(std::is_same_v<E, RunHistoryRetention> || std::is_same_v<E, LogRetentionPeriod>)
    std::optional<E> fromRawNumber(qint64 number)
{
    for (const E candidate : allCases<E>())
        if (rawNumber(candidate) == number)
            return candidate;
    return std::nullopt;
}

// JSON coding of the typed values: the raw value as a JSON string; the two
// number-backed ones as a JSON number.
template <class E>
inline constexpr bool isNumberBackedSetting =
    std::is_same_v<E, RunHistoryRetention> || std::is_same_v<E, LogRetentionPeriod>;

template <CodableEnum E> QJsonValue toJsonValue(E value)
{
    if constexpr (isNumberBackedSetting<E>)
        return QJsonValue(rawNumber(value));
    else
        return QJsonValue(toRaw(value));
}

namespace detail {
[[noreturn]] void throwUnknownSettingValue(const QString& key, const QJsonValue& value);
[[noreturn]] void throwMistypedSettingValue(const QString& key, const char* expected);
} // namespace detail

// The case a JSON value holds, `key` naming the field for the error. Throws
// JsonDecodeError for a value of the wrong JSON type or outside the list.
// InterruptedRunScanPolicy also reads "automatic" (as ask) and reports any
// other text with "Unknown interrupted run scan policy.".
template <CodableEnum E> E fromJsonValue(const QJsonValue& value, const QString& key)
{
    if constexpr (isNumberBackedSetting<E>) {
        if (!value.isDouble())
            detail::throwMistypedSettingValue(key, "a number");
        // Compared as doubles: a fraction or a huge number matches no case.
        const double number = value.toDouble();
        for (const E candidate : allCases<E>())
            if (double(rawNumber(candidate)) == number)
                return candidate;
        detail::throwUnknownSettingValue(key, value);
    } else {
        if (!value.isString())
            detail::throwMistypedSettingValue(key, "a string");
        if (const auto result = fromRaw<E>(value.toString()))
            return *result;
        detail::throwUnknownSettingValue(key, value);
    }
}

template <>
InterruptedRunScanPolicy fromJsonValue<InterruptedRunScanPolicy>(const QJsonValue& value, const QString& key);

// --- categories ----------------------------------------------------------------------

// The settings window's category rail, in order. Raw values are the case names.
enum class AppSettingsCategory { general, runs, reports, notifications, storage, privacy, updates, advanced, about };

template <> struct EnumCases<AppSettingsCategory> {
    static constexpr std::array values{
        std::pair{AppSettingsCategory::general, std::string_view("general")},
        std::pair{AppSettingsCategory::runs, std::string_view("runs")},
        std::pair{AppSettingsCategory::reports, std::string_view("reports")},
        std::pair{AppSettingsCategory::notifications, std::string_view("notifications")},
        std::pair{AppSettingsCategory::storage, std::string_view("storage")},
        std::pair{AppSettingsCategory::privacy, std::string_view("privacy")},
        std::pair{AppSettingsCategory::updates, std::string_view("updates")},
        std::pair{AppSettingsCategory::advanced, std::string_view("advanced")},
        std::pair{AppSettingsCategory::about, std::string_view("about")},
    };
};

// Texts and symbol of a category. A language code of "de" or "en" picks that
// table; none, or a language without a table, gives the interface language.
// A key without a text gives the German fallback.
namespace AppSettingsCategories {
QString localizedTitle(AppSettingsCategory category, const std::optional<QString>& languageCode = std::nullopt);
QString localizedSubtitle(AppSettingsCategory category, const std::optional<QString>& languageCode = std::nullopt);
QString titleKey(AppSettingsCategory category);
QString subtitleKey(AppSettingsCategory category);
// The platform symbol name of the category ("gearshape"); the interface maps
// symbol names to its icon set.
QString icon(AppSettingsCategory category);
} // namespace AppSettingsCategories

// --- the definition record -----------------------------------------------------------

enum class AppSettingScope { global, workflow, report, developer };
enum class AppSettingEffect { immediate, nextOperation, nextLaunch, network, destructive, privacy };
enum class AppSettingGuard { notificationAuthorization, confirmation, manifestBoundCleanup, developerMode, restart };
enum class AppSettingVisibility { standard, developer, unavailable };

template <> struct EnumCases<AppSettingScope> {
    static constexpr std::array values{
        std::pair{AppSettingScope::global, std::string_view("global")},
        std::pair{AppSettingScope::workflow, std::string_view("workflow")},
        std::pair{AppSettingScope::report, std::string_view("report")},
        std::pair{AppSettingScope::developer, std::string_view("developer")},
    };
};

template <> struct EnumCases<AppSettingEffect> {
    static constexpr std::array values{
        std::pair{AppSettingEffect::immediate, std::string_view("immediate")},
        std::pair{AppSettingEffect::nextOperation, std::string_view("nextOperation")},
        std::pair{AppSettingEffect::nextLaunch, std::string_view("nextLaunch")},
        std::pair{AppSettingEffect::network, std::string_view("network")},
        std::pair{AppSettingEffect::destructive, std::string_view("destructive")},
        std::pair{AppSettingEffect::privacy, std::string_view("privacy")},
    };
};

template <> struct EnumCases<AppSettingGuard> {
    static constexpr std::array values{
        std::pair{AppSettingGuard::notificationAuthorization, std::string_view("notificationAuthorization")},
        std::pair{AppSettingGuard::confirmation, std::string_view("confirmation")},
        std::pair{AppSettingGuard::manifestBoundCleanup, std::string_view("manifestBoundCleanup")},
        std::pair{AppSettingGuard::developerMode, std::string_view("developerMode")},
        std::pair{AppSettingGuard::restart, std::string_view("restart")},
    };
};

template <> struct EnumCases<AppSettingVisibility> {
    static constexpr std::array values{
        std::pair{AppSettingVisibility::standard, std::string_view("standard")},
        std::pair{AppSettingVisibility::developer, std::string_view("developer")},
        std::pair{AppSettingVisibility::unavailable, std::string_view("unavailable")},
    };
};

// The names of the option catalog's choice lists (AppSettingsOptionCatalog).
enum class AppSettingOptionGroup {
    language,
    completionBehavior,
    reportInputMode,
    reportGenerationMode,
    pdfPreviewMode,
    interruptedRunScan,
    inputRestoration,
    storageReserve,
    runHistoryRetention,
    logRetention,
    updateSchedule,
    resourceProfile,
    aligner,
    notificationPrivacy,
    notificationDelivery,
};

template <> struct EnumCases<AppSettingOptionGroup> {
    static constexpr std::array values{
        std::pair{AppSettingOptionGroup::language, std::string_view("language")},
        std::pair{AppSettingOptionGroup::completionBehavior, std::string_view("completionBehavior")},
        std::pair{AppSettingOptionGroup::reportInputMode, std::string_view("reportInputMode")},
        std::pair{AppSettingOptionGroup::reportGenerationMode, std::string_view("reportGenerationMode")},
        std::pair{AppSettingOptionGroup::pdfPreviewMode, std::string_view("pdfPreviewMode")},
        std::pair{AppSettingOptionGroup::interruptedRunScan, std::string_view("interruptedRunScan")},
        std::pair{AppSettingOptionGroup::inputRestoration, std::string_view("inputRestoration")},
        std::pair{AppSettingOptionGroup::storageReserve, std::string_view("storageReserve")},
        std::pair{AppSettingOptionGroup::runHistoryRetention, std::string_view("runHistoryRetention")},
        std::pair{AppSettingOptionGroup::logRetention, std::string_view("logRetention")},
        std::pair{AppSettingOptionGroup::updateSchedule, std::string_view("updateSchedule")},
        std::pair{AppSettingOptionGroup::resourceProfile, std::string_view("resourceProfile")},
        std::pair{AppSettingOptionGroup::aligner, std::string_view("aligner")},
        std::pair{AppSettingOptionGroup::notificationPrivacy, std::string_view("notificationPrivacy")},
        std::pair{AppSettingOptionGroup::notificationDelivery, std::string_view("notificationDelivery")},
    };
};

// The description of one setting or settings action in the registry. Equal when
// every field is equal; the order of searchTerms and aliases counts, effects and
// guards are sets.
struct AppSettingDefinition {
    QString id; // the anchor, "setting:<name>"
    AppSettingsCategory category = AppSettingsCategory::general;
    QString icon; // platform symbol name of the row
    QString titleKey;
    QString titleFallback; // German, shown when the key has no text
    QString detailKey;
    QString detailFallback;
    QStringList searchTerms;                          // extra words the settings search finds it by
    std::optional<AppSettingOptionGroup> optionGroup; // none for switches and free values
    QStringList aliases;                              // older anchors leading to the same entry
    AppSettingScope scope = AppSettingScope::global;
    std::set<AppSettingEffect> effects;
    std::set<AppSettingGuard> guards;
    AppSettingVisibility visibility = AppSettingVisibility::standard;
    bool isSearchable = true;

    bool operator==(const AppSettingDefinition&) const = default;

    // Title and explanation in a language, as for categories.
    QString localizedTitle(const std::optional<QString>& languageCode = std::nullopt) const;
    QString localizedDetail(const std::optional<QString>& languageCode = std::nullopt) const;
};

size_t qHash(const AppSettingDefinition& definition, size_t seed = 0);

// The settings texts' lookup: the key's text in the table of `languageCode`
// ("de" or "en"), or in the interface language for no code or a language
// without a table; `fallback` when that table has no text for the key.
namespace AppSettingsLocalization {
QString string(const QString& key, const QString& fallback, const std::optional<QString>& languageCode = std::nullopt);
} // namespace AppSettingsLocalization

} // namespace veltor

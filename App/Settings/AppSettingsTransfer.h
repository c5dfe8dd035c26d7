#pragma once

#include "Models/AppSettingTypes.h"
#include "Services/Core/Error.h"
#include "Services/Runtime/VeltorLanguagePreference.h"
#include "Services/Updates/UpdateChannel.h"
#include "Services/Updates/UpdateCheckSchedule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace veltor {

class PreferencesState;

// The content of a settings file: the global preferences as one JSON object
// (UTF-8), keyed by the field names, "schemaVersion" 1. Optional fields may be
// missing (a JSON null counts as missing); every enumerated value is its raw
// value, the two retentions are numbers. An exported file carries every field
// except debugEnabled (41 keys).
struct AppSettingsTransferSnapshot {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QString colorSchemePreference; // "system", "light", "dark"
    VeltorLanguagePreference appLanguage;
    VeltorLanguagePreference reportLanguage;
    QString dockIconPreference; // "auto", "light", "dark"
    bool useSystemFont = false;
    bool showPipelineStatusBar = false;
    std::optional<bool> errorPopupsEnabled; // missing on import: true
    bool alertSoundEnabled = true;
    bool notificationsEnabled = false;
    bool notificationSuccessEnabled = true;
    bool notificationFailureEnabled = true;
    bool notificationInterventionEnabled = true;
    NotificationSamplePrivacy notificationSamplePrivacy = NotificationSamplePrivacy::hideSampleID;
    NotificationDeliveryPolicy notificationDeliveryPolicy = NotificationDeliveryPolicy::backgroundOnly;
    std::optional<bool> debugEnabled; // never written, ignored on import
    std::optional<bool> autoDeleteIntermediates;
    CompletionBehavior completionBehavior = CompletionBehavior::ask;
    bool cacheWarningEnabled = false; // the preference maxCacheEnabled
    qint64 cacheWarningSizeGB = 20;   // maxCacheSizeGB; imported clamped to 5...100
    bool onlineMetadataChecksEnabled = true;
    UpdateCheckSchedule appUpdateCheckSchedule = UpdateCheckSchedule::daily;
    std::optional<UpdateChannel> updateChannel;
    std::optional<bool> automaticUpdateDownloadsEnabled; // missing on import: false
    UpdateCheckSchedule toolMetadataCheckSchedule = UpdateCheckSchedule::weekly;
    UpdateCheckSchedule referenceMetadataCheckSchedule = UpdateCheckSchedule::weekly;
    RunHistoryRetention runHistoryRetention = RunHistoryRetention::hundred;
    LogRetentionPeriod logRetention = LogRetentionPeriod::sevenDays;
    qint64 minimumFreeStorageGB = 20;
    ReportInputMode reportInputMode = ReportInputMode::automatic;
    ReportGenerationMode reportGenerationMode = ReportGenerationMode::manual;
    PDFPreviewMode pdfPreviewMode = PDFPreviewMode::fitPage;
    InterruptedRunScanPolicy interruptedRunScanPolicy = InterruptedRunScanPolicy::ask;
    InputRestorationPolicy inputRestorationPolicy = InputRestorationPolicy::forget;
    ResourceProfile resourceProfile = ResourceProfile::automatic;
    std::optional<QString> pipelineAligner; // "bwa", "minimap2"
    std::optional<QString> pipelineSorter;  // "samtools"
    std::optional<QString> pipelineMarkdup; // "samtools", "picard"
    std::optional<bool> bwaMarkSecondary;
    std::optional<bool> fastqTrimEnabled;
    std::optional<QString> haplogrepVersion; // "v2", "v3"
    std::optional<QString> haplogrep3Tree;

    bool operator==(const AppSettingsTransferSnapshot&) const = default;

    // The current values of `preferences`; the language texts as the language
    // preference they name (an unknown text gives system).
    static AppSettingsTransferSnapshot fromPreferences(const PreferencesState& preferences);

    // Missing optional fields are left out.
    QJsonObject toJson() const;
    // Throws JsonDecodeError naming the key for a required key that is missing,
    // a value of the wrong JSON type or an enumerated value outside its list.
    // Unknown keys are ignored. Does not check the schema version.
    static AppSettingsTransferSnapshot fromJson(const QJsonObject& object);
};

// Why a settings file cannot be taken.
class AppSettingsTransferError final : public Error {
public:
    // A file written by a newer (or unknown) version of the format.
    struct UnsupportedSchemaVersion {
        static constexpr std::string_view caseName = "unsupportedSchemaVersion";
        qint64 version = 0;
        bool operator==(const UnsupportedSchemaVersion&) const = default;
        QJsonObject toJson() const;
        static UnsupportedSchemaVersion fromJson(const QJsonObject& object);
    };
    // Bytes that are not a JSON object at all.
    struct InvalidJSON {
        static constexpr std::string_view caseName = "invalidJSON";
        QString reason;
        bool operator==(const InvalidJSON&) const = default;
        QJsonObject toJson() const;
        static InvalidJSON fromJson(const QJsonObject& object);
    };

    // A JSON object whose fields do not make a settings export: a required key
    // missing, a value of the wrong type or outside its list.
    struct InvalidField {
        static constexpr std::string_view caseName = "invalidField";
        QString key;
        QString reason;
        bool operator==(const InvalidField&) const = default;
        QJsonObject toJson() const;
        static InvalidField fromJson(const QJsonObject& object);
    };

    using Value = std::variant<UnsupportedSchemaVersion, InvalidJSON, InvalidField>;

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> AppSettingsTransferError(Case&& value)
        : m_value(std::forward<Case>(value))
    {}

    const Value& value() const { return m_value; }
    QString errorDescription() const override;
    bool operator==(const AppSettingsTransferError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

// A settings file location that may not be written or read: not an absolute
// path, a folder, a symbolic link, not a regular file, or over 1 MiB.
class AppSettingsFileTransferError final : public Error {
public:
    enum class Case { invalidFile };
    explicit AppSettingsFileTransferError(Case value = Case::invalidFile) : m_case(value) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    bool operator==(const AppSettingsFileTransferError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// Guarded file access for settings files: only plain files of at most 1 MiB,
// never folders, never through a symbolic link in the last component.
// Stateless; any thread.
namespace AppSettingsFileTransfer {

inline constexpr qint64 maximumFileBytes = 1'048'576;

// The name the save dialog proposes: the localised "settings.export.filename"
// ("Veltor-Einstellungen.json").
QString defaultFileName();

// Replaces the file at `path` with `data` atomically (VeltorRuntime::writeAtomically).
// Throws AppSettingsFileTransferError for a relative path, data over the limit,
// or a folder or symbolic link at `path`; PosixError (or the runtime's
// IsolationError) for a failed query or write, leaving the target untouched.
void write(const QByteArray& data, const QString& path);

// The bytes of the regular file at `path`, opened without following a
// symbolic link. Throws AppSettingsFileTransferError for a relative path, a
// file that cannot be opened, a link, anything but a regular file, or one over
// the limit (also one that grows over it while read); PosixError for a read error.
QByteArray read(const QString& path);

} // namespace AppSettingsFileTransfer

} // namespace veltor

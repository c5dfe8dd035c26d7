#include "App/Settings/AppSettingsOptionCatalog.h"

#include "Services/Core/Localization.h"

#include <QLocale>
#include <QSet>

namespace veltor {

QString AppSettingChoiceMetadata::localizedLabel(const std::optional<QString>& languageCode) const
{
    const QString text =
        labelKey ? AppSettingsLocalization::string(*labelKey, labelFallback, languageCode) : labelFallback;
    if (!integerFormatArgument)
        return text;
    const QLocale locale = languageCode ? QLocale(*languageCode) : QLocale();
    const QString number = locale.toString(*integerFormatArgument);
    // The German fallbacks use "%d"; the tables use the positional "%1".
    QString formatted = text;
    formatted.replace(QStringLiteral("%d"), number);
    return Localization::format(formatted, {number});
}

namespace AppSettingsOptionCatalog {
namespace {

template <class Value> using Choices = QList<AppSettingChoice<Value>>;

template <class Value> using Choice = AppSettingChoice<Value>;

template <class Value> QList<AppSettingChoiceMetadata> metadataOf(const Choices<Value>& choices)
{
    QList<AppSettingChoiceMetadata> result;
    result.reserve(choices.size());
    for (const auto& choice : choices)
        result.append(choice.metadata());
    return result;
}

} // namespace

const Choices<QString>& language()
{
    static const Choices<QString> choices{
        Choice<QString>::keyed(QStringLiteral("system"), QStringLiteral("system"),
                               QStringLiteral("settings.systemAuto"), QStringLiteral("System")),
        Choice<QString>::fixed(QStringLiteral("de"), QStringLiteral("de"), QStringLiteral("Deutsch"),
                               {QStringLiteral("German")}),
        Choice<QString>::fixed(QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("English"),
                               {QStringLiteral("Englisch")}),
    };
    return choices;
}

const Choices<CompletionBehavior>& completionBehavior()
{
    using C = Choice<CompletionBehavior>;
    // The key of revealInFinder ends in "finder", not in its token.
    static const Choices<CompletionBehavior> choices{
        C::keyed(CompletionBehavior::ask, QStringLiteral("ask"), QStringLiteral("settings.completionBehavior.ask"),
                 QStringLiteral("Nachfragen")),
        C::keyed(CompletionBehavior::showInVeltor, QStringLiteral("showInVeltor"),
                 QStringLiteral("settings.completionBehavior.showInVeltor"), QStringLiteral("In Veltor anzeigen")),
        C::keyed(CompletionBehavior::revealInFinder, QStringLiteral("revealInFinder"),
                 QStringLiteral("settings.completionBehavior.finder"), QStringLiteral("Im Dateimanager zeigen")),
        C::keyed(CompletionBehavior::nothing, QStringLiteral("nothing"),
                 QStringLiteral("settings.completionBehavior.nothing"), QStringLiteral("Keine Aktion")),
    };
    return choices;
}

const Choices<ReportInputMode>& reportInputMode()
{
    using C = Choice<ReportInputMode>;
    static const Choices<ReportInputMode> choices{
        C::keyed(ReportInputMode::automatic, QStringLiteral("automatic"),
                 QStringLiteral("settings.reportInputMode.automatic"), QStringLiteral("Automatisch erkennen")),
        C::keyed(ReportInputMode::manual, QStringLiteral("manual"), QStringLiteral("settings.reportInputMode.manual"),
                 QStringLiteral("Manuell auswählen")),
    };
    return choices;
}

const Choices<ReportGenerationMode>& reportGenerationMode()
{
    using C = Choice<ReportGenerationMode>;
    static const Choices<ReportGenerationMode> choices{
        C::keyed(ReportGenerationMode::manual, QStringLiteral("manual"),
                 QStringLiteral("settings.reportGenerationMode.manual"), QStringLiteral("Manuell")),
        C::keyed(ReportGenerationMode::automaticPDF, QStringLiteral("automaticPDF"),
                 QStringLiteral("settings.reportGenerationMode.automaticPDF"),
                 QStringLiteral("PDF automatisch erzeugen")),
    };
    return choices;
}

const Choices<PDFPreviewMode>& pdfPreviewMode()
{
    using C = Choice<PDFPreviewMode>;
    static const Choices<PDFPreviewMode> choices{
        C::keyed(PDFPreviewMode::fitPage, QStringLiteral("fitPage"), QStringLiteral("settings.pdfPreviewMode.fitPage"),
                 QStringLiteral("Ganze Seite")),
        C::keyed(PDFPreviewMode::fitWidth, QStringLiteral("fitWidth"),
                 QStringLiteral("settings.pdfPreviewMode.fitWidth"), QStringLiteral("Seitenbreite")),
    };
    return choices;
}

const Choices<InterruptedRunScanPolicy>& interruptedRunScan()
{
    using C = Choice<InterruptedRunScanPolicy>;
    static const Choices<InterruptedRunScanPolicy> choices{
        C::keyed(InterruptedRunScanPolicy::ask, QStringLiteral("ask"),
                 QStringLiteral("settings.interruptedRunScan.ask"), QStringLiteral("Suchen und nachfragen")),
        C::keyed(InterruptedRunScanPolicy::off, QStringLiteral("off"),
                 QStringLiteral("settings.interruptedRunScan.off"), QStringLiteral("Nicht suchen")),
    };
    return choices;
}

const Choices<InputRestorationPolicy>& inputRestoration()
{
    using C = Choice<InputRestorationPolicy>;
    static const Choices<InputRestorationPolicy> choices{
        C::keyed(InputRestorationPolicy::ask, QStringLiteral("ask"), QStringLiteral("settings.inputRestoration.ask"),
                 QStringLiteral("Nachfragen")),
        C::keyed(InputRestorationPolicy::restore, QStringLiteral("restore"),
                 QStringLiteral("settings.inputRestoration.restore"), QStringLiteral("Wiederherstellen")),
        C::keyed(InputRestorationPolicy::forget, QStringLiteral("forget"),
                 QStringLiteral("settings.inputRestoration.forget"), QStringLiteral("Vergessen")),
    };
    return choices;
}

const Choices<qint64>& storageReserve()
{
    static const Choices<qint64> choices = [] {
        Choices<qint64> list;
        for (const qint64 gigabytes : {10, 20, 50, 100})
            list.append(Choice<qint64>::fixed(gigabytes, QString::number(gigabytes),
                                              QString::number(gigabytes) + QStringLiteral(" GB")));
        return list;
    }();
    return choices;
}

const Choices<RunHistoryRetention>& runHistoryRetention()
{
    static const Choices<RunHistoryRetention> choices = [] {
        Choices<RunHistoryRetention> list;
        for (const RunHistoryRetention retention : allCases<RunHistoryRetention>())
            list.append(Choice<RunHistoryRetention>::keyed(retention, QString::number(rawNumber(retention)),
                                                           QStringLiteral("settings.retention.entriesFormat"),
                                                           QStringLiteral("%d Einträge"), rawNumber(retention)));
        return list;
    }();
    return choices;
}

const Choices<LogRetentionPeriod>& logRetention()
{
    static const Choices<LogRetentionPeriod> choices = [] {
        Choices<LogRetentionPeriod> list;
        for (const LogRetentionPeriod period : allCases<LogRetentionPeriod>())
            list.append(Choice<LogRetentionPeriod>::keyed(period, QString::number(rawNumber(period)),
                                                          QStringLiteral("settings.retention.daysFormat"),
                                                          QStringLiteral("%d Tage"), rawNumber(period)));
        return list;
    }();
    return choices;
}

const Choices<UpdateCheckSchedule>& updateSchedule()
{
    using C = Choice<UpdateCheckSchedule>;
    static const Choices<UpdateCheckSchedule> choices{
        C::keyed(UpdateCheckSchedule::off, QStringLiteral("off"), QStringLiteral("settings.updateSchedule.off"),
                 QStringLiteral("Aus")),
        C::keyed(UpdateCheckSchedule::daily, QStringLiteral("daily"), QStringLiteral("settings.updateSchedule.daily"),
                 QStringLiteral("Täglich")),
        C::keyed(UpdateCheckSchedule::weekly, QStringLiteral("weekly"),
                 QStringLiteral("settings.updateSchedule.weekly"), QStringLiteral("Wöchentlich")),
        C::keyed(UpdateCheckSchedule::monthly, QStringLiteral("monthly"),
                 QStringLiteral("settings.updateSchedule.monthly"), QStringLiteral("Monatlich")),
    };
    return choices;
}

const Choices<ResourceProfile>& resourceProfile()
{
    using C = Choice<ResourceProfile>;
    static const Choices<ResourceProfile> choices{
        C::keyed(ResourceProfile::automatic, QStringLiteral("automatic"),
                 QStringLiteral("settings.resourceProfile.automatic"), QStringLiteral("Automatisch")),
        C::keyed(ResourceProfile::efficient, QStringLiteral("efficient"),
                 QStringLiteral("settings.resourceProfile.efficient"), QStringLiteral("Energiesparend")),
        C::keyed(ResourceProfile::balanced, QStringLiteral("balanced"),
                 QStringLiteral("settings.resourceProfile.balanced"), QStringLiteral("Ausgewogen")),
        C::keyed(ResourceProfile::maximum, QStringLiteral("maximum"),
                 QStringLiteral("settings.resourceProfile.maximum"), QStringLiteral("Maximal")),
    };
    return choices;
}

const Choices<QString>& aligner()
{
    static const Choices<QString> choices{
        Choice<QString>::fixed(QStringLiteral("bwa"), QStringLiteral("bwa"), QStringLiteral("bwa mem")),
        Choice<QString>::fixed(QStringLiteral("minimap2"), QStringLiteral("minimap2"), QStringLiteral("minimap2")),
    };
    return choices;
}

const Choices<NotificationSamplePrivacy>& notificationPrivacy()
{
    using C = Choice<NotificationSamplePrivacy>;
    // The keys end in "hidden" and "visible", not in the tokens.
    static const Choices<NotificationSamplePrivacy> choices{
        C::keyed(NotificationSamplePrivacy::hideSampleID, QStringLiteral("hideSampleID"),
                 QStringLiteral("settings.notificationPrivacy.hidden"), QStringLiteral("Sample-ID verbergen")),
        C::keyed(NotificationSamplePrivacy::includeSampleID, QStringLiteral("includeSampleID"),
                 QStringLiteral("settings.notificationPrivacy.visible"), QStringLiteral("Sample-ID anzeigen")),
    };
    return choices;
}

const Choices<NotificationDeliveryPolicy>& notificationDelivery()
{
    using C = Choice<NotificationDeliveryPolicy>;
    static const Choices<NotificationDeliveryPolicy> choices{
        C::keyed(NotificationDeliveryPolicy::backgroundOnly, QStringLiteral("backgroundOnly"),
                 QStringLiteral("settings.notificationDelivery.background"), QStringLiteral("Nur im Hintergrund")),
        C::keyed(NotificationDeliveryPolicy::always, QStringLiteral("always"),
                 QStringLiteral("settings.notificationDelivery.always"), QStringLiteral("Immer zustellen")),
    };
    return choices;
}

QList<AppSettingChoiceMetadata> metadata(AppSettingOptionGroup group)
{
    switch (group) {
    case AppSettingOptionGroup::language: return metadataOf(language());
    case AppSettingOptionGroup::completionBehavior: return metadataOf(completionBehavior());
    case AppSettingOptionGroup::reportInputMode: return metadataOf(reportInputMode());
    case AppSettingOptionGroup::reportGenerationMode: return metadataOf(reportGenerationMode());
    case AppSettingOptionGroup::pdfPreviewMode: return metadataOf(pdfPreviewMode());
    case AppSettingOptionGroup::interruptedRunScan: return metadataOf(interruptedRunScan());
    case AppSettingOptionGroup::inputRestoration: return metadataOf(inputRestoration());
    case AppSettingOptionGroup::storageReserve: return metadataOf(storageReserve());
    case AppSettingOptionGroup::runHistoryRetention: return metadataOf(runHistoryRetention());
    case AppSettingOptionGroup::logRetention: return metadataOf(logRetention());
    case AppSettingOptionGroup::updateSchedule: return metadataOf(updateSchedule());
    case AppSettingOptionGroup::resourceProfile: return metadataOf(resourceProfile());
    case AppSettingOptionGroup::aligner: return metadataOf(aligner());
    case AppSettingOptionGroup::notificationPrivacy: return metadataOf(notificationPrivacy());
    case AppSettingOptionGroup::notificationDelivery: return metadataOf(notificationDelivery());
    }
    return {};
}

QStringList searchTerms(AppSettingOptionGroup group)
{
    QStringList terms;
    QSet<QString> seen;
    const auto add = [&](const QString& term) {
        if (term.isEmpty() || seen.contains(term))
            return;
        seen.insert(term);
        terms.append(term);
    };
    for (const AppSettingChoiceMetadata& choice : metadata(group)) {
        add(choice.token);
        add(choice.localizedLabel());
        add(choice.localizedLabel(QStringLiteral("de")));
        add(choice.localizedLabel(QStringLiteral("en")));
        for (const QString& alias : choice.aliases)
            add(alias);
    }
    return terms;
}

} // namespace AppSettingsOptionCatalog

} // namespace veltor

#include "App/Settings/AppSettingsRegistry.h"

namespace veltor {

using namespace Qt::StringLiterals;

namespace AppSettingsRegistry {
namespace {

using C = AppSettingsCategory;
using E = AppSettingEffect;
using G = AppSettingGuard;
using O = AppSettingOptionGroup;
using S = AppSettingScope;

AppSettingDefinition item(QString id, AppSettingsCategory category, QString icon, QString titleKey,
                          QString titleFallback, QString detailKey, QString detailFallback, QStringList terms,
                          QStringList aliases, AppSettingScope scope, std::set<AppSettingEffect> effects,
                          std::set<AppSettingGuard> guards, std::optional<AppSettingOptionGroup> options,
                          AppSettingVisibility visibility = AppSettingVisibility::standard, bool searchable = true)
{
    return AppSettingDefinition{std::move(id),
                                category,
                                std::move(icon),
                                std::move(titleKey),
                                std::move(titleFallback),
                                std::move(detailKey),
                                std::move(detailFallback),
                                std::move(terms),
                                options,
                                std::move(aliases),
                                scope,
                                std::move(effects),
                                std::move(guards),
                                visibility,
                                searchable};
}

// Texts are the German fallbacks; the tables hold both languages under the keys.
QList<AppSettingDefinition> makeDefinitions()
{
    return {
        item(u"setting:theme"_s, C::general, u"circle.lefthalf.filled"_s, u"settings.colorScheme"_s,
             u"Erscheinungsbild"_s, u"settings.theme.detail"_s, u"Hell, Dunkel oder dem System folgen."_s,
             {u"hell"_s, u"dunkel"_s, u"system"_s, u"light"_s, u"dark"_s, u"appearance"_s, u"farbschema"_s, u"theme"_s},
             {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:dockIcon"_s, C::general, u"app.dashed"_s, u"search.settings.dockIcon.title"_s, u"Dock-Symbol"_s,
             u"search.settings.dockIcon.detail"_s, u"Darstellung des Veltor-Symbols im Dock."_s,
             {u"app icon"_s, u"symbol"_s, u"icon"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:font"_s, C::general, u"textformat"_s, u"settings.fontLabel"_s, u"Schrift"_s,
             u"settings.font.detail"_s, u"IBM Plex Mono oder die Systemschrift."_s,
             {u"plex"_s, u"systemfont"_s, u"schriftart"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:appLanguage"_s, C::general, u"character.bubble"_s, u"settings.appLanguage"_s, u"App-Sprache"_s,
             u"settings.appLanguageNote"_s, u"Sprache der Benutzeroberfläche."_s,
             {u"deutsch"_s, u"english"_s, u"language"_s}, {}, S::global, {E::immediate}, {}, O::language),
        item(u"setting:statusBar"_s, C::general, u"rectangle.topthird.inset.filled"_s, u"settings.statusBar"_s,
             u"Statusleiste"_s, u"settings.statusBarDesc"_s,
             u"Status von Eingaben, Tools und Referenzen im Titelbereich."_s,
             {u"dashboard"_s, u"titelbalken"_s, u"status"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:resourceProfile"_s, C::runs, u"gauge.with.dots.needle.50percent"_s,
             u"settings.resourceProfile"_s, u"Leistungsprofil"_s, u"settings.resourceProfile.detail"_s,
             u"Automatische, sparsame, ausgewogene oder maximale Ressourcennutzung."_s,
             {u"performance"_s, u"threads"_s, u"ram"_s, u"arbeitsspeicher"_s, u"leistung"_s, u"performance-modus"_s},
             {u"setting:performanceMode"_s}, S::global, {E::nextOperation}, {}, O::resourceProfile),
        item(u"setting:aligner"_s, C::runs, u"point.3.connected.trianglepath.dotted"_s, u"settings.defaultAligner"_s,
             u"Standard-Aligner"_s, u"settings.defaultAligner.detail"_s,
             u"Standard für neue kompatible Workflows und FASTQ-Ausrichtungen."_s, {}, {}, S::workflow,
             {E::nextOperation}, {}, O::aligner),
        item(u"setting:completionBehavior"_s, C::runs, u"arrow.up.forward.app"_s, u"settings.completionBehavior"_s,
             u"Nach Abschluss"_s, u"settings.completionBehavior.detail"_s,
             u"Nachfragen, in Veltor anzeigen, im Dateimanager zeigen oder nichts tun."_s,
             {u"ergebnisse"_s, u"dateimanager"_s, u"öffnen"_s}, {u"setting:autoOpen"_s}, S::global, {E::nextOperation},
             {}, O::completionBehavior),
        item(u"setting:interruptedRunScan"_s, C::runs, u"arrow.clockwise.circle"_s, u"settings.interruptedRunScan"_s,
             u"Unterbrochene Läufe"_s, u"settings.interruptedRunScan.detail"_s,
             u"Beim Start nach fortsetzbaren Läufen suchen."_s, {}, {}, S::global, {E::nextLaunch}, {},
             O::interruptedRunScan),
        item(u"setting:inputRestoration"_s, C::runs, u"tray.and.arrow.down"_s, u"settings.inputRestoration"_s,
             u"Letzte Eingaben"_s, u"settings.inputRestoration.detail"_s,
             u"Letzte Eingaben nachfragen, wiederherstellen oder vergessen."_s, {}, {}, S::global,
             {E::nextLaunch, E::privacy}, {}, O::inputRestoration),
        item(u"setting:reportLanguage"_s, C::reports, u"doc.text"_s, u"settings.reportLanguage"_s, u"Berichtssprache"_s,
             u"settings.reportLanguageNote"_s, u"Standardsprache neu erzeugter Berichte."_s,
             {u"pdf"_s, u"report"_s, u"sprache"_s}, {}, S::global, {E::immediate}, {}, O::language),
        item(u"setting:reportInputMode"_s, C::reports, u"doc.badge.gearshape"_s, u"settings.reportInputMode"_s,
             u"Berichtseingaben"_s, u"settings.reportInputMode.detail"_s,
             u"Geeignete Eingaben automatisch erkennen oder manuell auswählen."_s, {}, {}, S::report,
             {E::nextOperation}, {}, O::reportInputMode),
        item(u"setting:reportGenerationMode"_s, C::reports, u"doc.richtext"_s, u"settings.reportGenerationMode"_s,
             u"Berichtserzeugung"_s, u"settings.reportGenerationMode.detail"_s,
             u"PDF-Berichte manuell oder nach geeigneten Läufen automatisch erzeugen."_s, {}, {}, S::report,
             {E::nextOperation}, {}, O::reportGenerationMode),
        item(u"setting:pdfPreviewMode"_s, C::reports, u"rectangle.inset.filled"_s, u"settings.pdfPreviewMode"_s,
             u"PDF-Vorschau"_s, u"settings.pdfPreviewMode.detail"_s,
             u"PDFs seitenfüllend oder in Seitenbreite öffnen."_s, {}, {}, S::report, {E::immediate}, {},
             O::pdfPreviewMode),
        item(u"setting:errorPopups"_s, C::notifications, u"exclamationmark.bubble"_s, u"settings.errorPopups"_s,
             u"Fehler als Dialog anzeigen"_s, u"settings.errorPopups.detail"_s,
             u"Fehlerdialoge ein- oder ausschalten. Protokolle bleiben erhalten."_s,
             {u"fehler"_s, u"popup"_s, u"dialog"_s, u"error"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:alertSound"_s, C::notifications, u"speaker.wave.2"_s, u"settings.alertSound"_s, u"Warnton"_s,
             u"settings.alertSoundDesc"_s, u"Ton, wenn ein Alignment deutlich langsamer wird."_s,
             {u"ton"_s, u"sound"_s, u"beep"_s, u"alignment"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:notifications"_s, C::notifications, u"bell"_s, u"settings.macOSNotifications"_s,
             u"Mitteilungen"_s, u"settings.notificationsDesc"_s, u"Systemmitteilungen für ausgewählte Ereignisse."_s,
             {u"benachrichtigungen"_s, u"notifications"_s}, {}, S::global, {E::immediate, E::privacy},
             {G::notificationAuthorization}, std::nullopt),
        item(u"setting:notificationSuccess"_s, C::notifications, u"checkmark.circle"_s,
             u"settings.notificationEvent.success"_s, u"Erfolgreiche Läufe und Berichte"_s,
             u"settings.notificationEvent.success.detail"_s,
             u"Meldet abgeschlossene Läufe und fertig erzeugte Berichte."_s, {u"erfolg"_s, u"bericht"_s, u"success"_s},
             {}, S::global, {E::nextOperation, E::privacy}, {}, std::nullopt),
        item(u"setting:notificationFailure"_s, C::notifications, u"exclamationmark.triangle"_s,
             u"settings.notificationEvent.failure"_s, u"Fehlgeschlagene Läufe"_s,
             u"settings.notificationEvent.failure.detail"_s, u"Meldet Läufe, die mit einem Fehler beendet wurden."_s,
             {u"fehler"_s, u"fehlgeschlagen"_s, u"failure"_s, u"failed runs"_s}, {}, S::global,
             {E::nextOperation, E::privacy}, {}, std::nullopt),
        item(u"setting:notificationIntervention"_s, C::notifications, u"hand.raised"_s,
             u"settings.notificationEvent.intervention"_s, u"Abbruch und Eingriff"_s,
             u"settings.notificationEvent.intervention.detail"_s,
             u"Meldet Abbrüche und Situationen, die Aufmerksamkeit benötigen."_s,
             {u"abbruch"_s, u"eingriff"_s, u"cancel"_s}, {}, S::global, {E::nextOperation, E::privacy}, {},
             std::nullopt),
        item(u"setting:notificationPrivacy"_s, C::notifications, u"eye.slash"_s, u"settings.notificationPrivacy"_s,
             u"Sample-ID in Mitteilungen"_s, u"settings.notificationPrivacy.detail"_s,
             u"Sample-ID standardmäßig verbergen."_s, {u"privat"_s, u"vorschau"_s, u"sperrbildschirm"_s}, {}, S::global,
             {E::nextOperation, E::privacy}, {}, O::notificationPrivacy),
        item(u"setting:notificationDelivery"_s, C::notifications, u"macwindow"_s, u"settings.notificationDelivery"_s,
             u"Zustellung"_s, u"settings.notificationDelivery.detail"_s,
             u"Mitteilungen nur im Hintergrund oder immer zustellen."_s, {}, {}, S::global, {E::nextOperation}, {},
             O::notificationDelivery),
        item(u"setting:storageReserve"_s, C::storage, u"externaldrive.badge.exclamationmark"_s,
             u"settings.storageReserve"_s, u"Freie Speicherreserve"_s, u"settings.storageReserve.detail"_s,
             u"Läufe vor dem Start bei zu wenig freiem Speicher blockieren."_s, {}, {}, S::global, {E::nextOperation},
             {}, O::storageReserve),
        item(u"setting:cacheLimit"_s, C::storage, u"internaldrive"_s, u"settings.cacheWarning"_s,
             u"Cache-Warnschwelle"_s, u"settings.cacheWarning.detail"_s,
             u"Warnt, wenn der lokale Cache die gewählte Größe überschreitet."_s,
             {u"cache"_s, u"speicher"_s, u"warnung"_s, u"warnschwelle"_s, u"warning threshold"_s, u"5 gb"_s, u"20 gb"_s,
              u"100 gb"_s},
             {u"setting:cacheThreshold"_s}, S::global, {E::immediate}, {}, std::nullopt),
        item(
            u"setting:autoDelete"_s, C::storage, u"trash"_s, u"settings.cleanupWorkflowOutput"_s,
            u"Workflow-Ausgabe aufräumen"_s, u"settings.cleanupWorkflowOutput.detail"_s,
            u"Nach erfolgreichem Workflow bleiben im Ordner Rohdaten Berichte nur fertige PDFs und kopierte Rohdaten erhalten."_s,
            {u"aufräumen"_s, u"löschen"_s, u"manifest"_s, u"analysedateien"_s}, {}, S::global,
            {E::nextOperation, E::destructive}, {}, std::nullopt),
        item(u"setting:runHistoryRetention"_s, C::storage, u"clock.arrow.circlepath"_s,
             u"settings.runHistoryRetention"_s, u"Laufhistorie"_s, u"settings.runHistoryRetention.detail"_s,
             u"Maximale Anzahl lokal gespeicherter Läufe."_s, {}, {}, S::global, {E::destructive}, {G::confirmation},
             O::runHistoryRetention),
        item(u"setting:logRetention"_s, C::storage, u"doc.text.magnifyingglass"_s, u"settings.logRetention"_s,
             u"Protokolle aufbewahren"_s, u"settings.logRetention.detail"_s,
             u"Lokale Prozessprotokolle nach einer festgelegten Zeit bereinigen."_s, {}, {}, S::global,
             {E::destructive}, {G::confirmation}, O::logRetention),
        item(u"setting:clearRunHistory"_s, C::storage, u"trash"_s, u"settings.clearRunHistory"_s,
             u"Laufhistorie löschen"_s, u"settings.clearRunHistory.detail"_s,
             u"Entfernt gespeicherte Laufzusammenfassungen."_s, {}, {}, S::global, {E::destructive}, {G::confirmation},
             std::nullopt),
        item(u"setting:clearStoredLogs"_s, C::storage, u"trash"_s, u"settings.clearStoredLogs"_s,
             u"Frühere Protokolle löschen"_s, u"settings.clearStoredLogs.detail"_s,
             u"Entfernt frühere lokale Sitzungsprotokolle."_s, {}, {}, S::global, {E::destructive, E::privacy},
             {G::confirmation}, std::nullopt),
        item(u"setting:privacy"_s, C::privacy, u"lock.shield"_s, u"settings.privacy"_s, u"Datenschutz"_s,
             u"settings.privacyValue"_s, u"Lokale Genomdaten und transparente Online-Prüfungen."_s, {}, {}, S::global,
             {E::privacy}, {}, std::nullopt),
        item(u"setting:onlineMetadataChecks"_s, C::privacy, u"network"_s, u"settings.onlineMetadataChecks"_s,
             u"Automatische Online-Prüfungen"_s, u"settings.onlineMetadataChecks.detail"_s,
             u"Steuert automatische Prüfungen von App-, Tool- und Referenzmetadaten."_s,
             {u"netzwerk"_s, u"internet"_s, u"online"_s, u"metadaten"_s}, {}, S::global, {E::network, E::privacy}, {},
             std::nullopt),
        item(u"setting:toolMetadataSchedule"_s, C::privacy, u"wrench.and.screwdriver"_s,
             u"settings.toolMetadataSchedule"_s, u"Tools prüfen"_s, u"settings.toolMetadataSchedule.detail"_s,
             u"Zeitplan für automatische Tool-Metadatenprüfungen."_s, {}, {}, S::global, {E::network}, {},
             O::updateSchedule),
        item(u"setting:referenceMetadataSchedule"_s, C::privacy, u"archivebox"_s,
             u"settings.referenceMetadataSchedule"_s, u"Referenzen prüfen"_s,
             u"settings.referenceMetadataSchedule.detail"_s, u"Zeitplan für automatische Referenzmetadatenprüfungen."_s,
             {}, {}, S::global, {E::network}, {}, O::updateSchedule),
        item(u"setting:updates"_s, C::updates, u"arrow.triangle.2.circlepath"_s, u"settings.checkForUpdates"_s,
             u"App-Updates"_s, u"settings.checkForUpdatesHelp"_s,
             u"Updatezustand prüfen und verfügbare Versionen sicher installieren."_s,
             {u"aktualisieren"_s, u"version"_s, u"installieren"_s, u"update"_s}, {}, S::global, {E::network}, {},
             std::nullopt),
        item(u"setting:updateSchedule"_s, C::updates, u"calendar.badge.clock"_s, u"settings.updateSchedule"_s,
             u"Automatisch nach Updates suchen"_s, u"settings.updateSchedule.detail"_s,
             u"Zeitplan für automatische App-Updateprüfungen."_s,
             {u"täglich"_s, u"wöchentlich"_s, u"monatlich"_s, u"automatic"_s, u"schedule"_s}, {}, S::global,
             {E::network}, {}, O::updateSchedule),
        item(u"setting:automaticUpdateDownloads"_s, C::updates, u"arrow.down.circle"_s,
             u"settings.update.autoDownload"_s, u"Updates automatisch laden"_s,
             u"settings.update.autoDownload.detail"_s,
             u"Verfügbare Updates automatisch laden und vor der Installation bestätigen."_s,
             {u"download"_s, u"laden"_s, u"automatisch"_s}, {}, S::global, {E::network}, {}, std::nullopt),
        item(u"setting:betaUpdates"_s, C::updates, u"flask"_s, u"settings.betaUpdates"_s, u"Beta-Versionen"_s,
             u"settings.betaUpdatesDesc"_s, u"Vorabversionen im Updatekanal berücksichtigen."_s,
             {u"beta"_s, u"vorabversion"_s, u"pre-release"_s}, {}, S::global, {E::network}, {}, std::nullopt),
        item(u"setting:exportSettings"_s, C::advanced, u"square.and.arrow.up"_s, u"settings.export.action"_s,
             u"Einstellungen exportieren"_s, u"search.settings.export.detail"_s,
             u"Globale Einstellungen als JSON sichern."_s, {u"json"_s, u"sichern"_s, u"backup"_s}, {}, S::global,
             {E::immediate}, {}, std::nullopt),
        item(u"setting:importSettings"_s, C::advanced, u"square.and.arrow.down"_s, u"settings.import.action"_s,
             u"Einstellungen importieren"_s, u"search.settings.import.detail"_s,
             u"Gesicherte Einstellungen aus JSON übernehmen."_s, {u"json"_s, u"laden"_s, u"wiederherstellen"_s}, {},
             S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:resetAll"_s, C::advanced, u"arrow.triangle.2.circlepath"_s, u"settings.reset.all.action"_s,
             u"Alle Einstellungen zurücksetzen"_s, u"settings.reset.all.confirmation"_s,
             u"Alle globalen Einstellungen zurücksetzen."_s, {u"standardwerte"_s, u"defaults"_s}, {}, S::global,
             {E::destructive}, {G::confirmation}, std::nullopt),
        item(u"setting:devmenu"_s, C::advanced, u"hammer"_s, u"settings.developerMenu"_s, u"Entwicklermodus"_s,
             u"settings.developerMenuDesc"_s, u"Zusätzliche Diagnose- und Testfunktionen anzeigen."_s,
             {u"entwickler"_s, u"developer"_s, u"diagnose"_s, u"debug"_s}, {}, S::developer, {E::immediate},
             {G::developerMode}, std::nullopt),
        item(u"setting:version"_s, C::about, u"info.circle"_s, u"search.settings.appVersion.title"_s, u"App-Version"_s,
             u"search.settings.appVersion.detail"_s, u"Installierte Veltor-Version und Buildnummer."_s, {}, {},
             S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:platform"_s, C::about, u"laptopcomputer"_s, u"settings.platformLabel"_s, u"Plattform"_s,
             u"search.settings.platform.detail"_s, u"Unterstütztes Betriebssystem und Prozessorarchitektur."_s, {}, {},
             S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:firstSteps"_s, C::about, u"questionmark.circle"_s, u"settings.firstStepsGuide"_s,
             u"Erste Schritte"_s, u"settings.firstStepsGuide.note"_s, u"Den Einrichtungsleitfaden erneut anzeigen."_s,
             {u"hilfe"_s, u"einführung"_s, u"guide"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:shortcuts"_s, C::about, u"command"_s, u"settings.shortcuts"_s, u"Tastenkürzel"_s,
             u"settings.shortcuts.note"_s, u"Übersicht der Tastenkürzel öffnen."_s,
             {u"tastatur"_s, u"shortcut"_s, u"ctrl"_s}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:homepage"_s, C::about, u"globe"_s, u"settings.homepage"_s, u"Website"_s,
             u"settings.homepageHelp"_s, u"Kestrix im Web öffnen."_s, {}, {}, S::global, {E::immediate}, {},
             std::nullopt),
        item(u"setting:email"_s, C::about, u"envelope"_s, u"settings.emailLabel"_s, u"Kontakt"_s,
             u"settings.emailHelp"_s, u"Kestrix kontaktieren."_s, {}, {}, S::global, {E::immediate}, {}, std::nullopt),
        item(u"setting:licenses"_s, C::about, u"doc.text.magnifyingglass"_s, u"settings.asLicensesRow"_s, u"Lizenzen"_s,
             u"settings.asShowLicensesHelp"_s, u"Lizenzen eingebundener Komponenten anzeigen."_s, {}, {}, S::global,
             {E::immediate}, {}, std::nullopt),
        item(u"setting:resetCategory"_s, C::general, u"arrow.counterclockwise"_s, u"settings.reset.category.action"_s,
             u"Standardwerte wiederherstellen"_s, u"search.settings.resetCategory.detail"_s,
             u"Den geöffneten Bereich zurücksetzen."_s, {u"standardwerte"_s, u"defaults"_s, u"zurücksetzen"_s}, {},
             S::global, {E::immediate}, {G::confirmation}, std::nullopt),
    };
}

} // namespace

const QList<AppSettingDefinition>& definitions()
{
    static const QList<AppSettingDefinition> table = makeDefinitions();
    return table;
}

const QStringList& knownAnchors()
{
    static const QStringList anchors = [] {
        QStringList list;
        for (const AppSettingDefinition& entry : definitions()) {
            list.append(entry.id);
            list.append(entry.aliases);
        }
        return list;
    }();
    return anchors;
}

QList<AppSettingDefinition> searchable(const QList<AppSettingDefinition>& table, bool showDeveloperSettings)
{
    QList<AppSettingDefinition> result;
    for (const AppSettingDefinition& entry : table) {
        if (!entry.isSearchable)
            continue;
        if (entry.visibility == AppSettingVisibility::standard
            || (entry.visibility == AppSettingVisibility::developer && showDeveloperSettings))
            result.append(entry);
    }
    return result;
}

QList<AppSettingDefinition> searchable(bool showDeveloperSettings)
{
    return searchable(definitions(), showDeveloperSettings);
}

std::optional<AppSettingDefinition> definition(const QList<AppSettingDefinition>& table,
                                               const std::optional<QString>& anchor)
{
    if (!anchor)
        return std::nullopt;
    for (const AppSettingDefinition& entry : table) {
        // The full stop keeps "setting:notificationSuccess" from matching
        // "setting:notifications" as a prefix.
        if (*anchor == entry.id || entry.aliases.contains(*anchor)
            || (anchor->startsWith(entry.id) && anchor->size() > entry.id.size()
                && anchor->at(entry.id.size()) == u'.'))
            return entry;
    }
    return std::nullopt;
}

std::optional<AppSettingDefinition> definition(const std::optional<QString>& anchor)
{
    return definition(definitions(), anchor);
}

AppSettingsCategory category(const std::optional<QString>& anchor)
{
    const std::optional<AppSettingDefinition> entry = definition(anchor);
    return entry ? entry->category : AppSettingsCategory::general;
}

} // namespace AppSettingsRegistry

namespace AppSettingsCategories {

AppSettingsCategory category(const std::optional<QString>& anchor)
{
    return AppSettingsRegistry::category(anchor);
}

} // namespace AppSettingsCategories

} // namespace veltor

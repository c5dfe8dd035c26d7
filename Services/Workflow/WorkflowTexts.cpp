#include "Services/Workflow/WorkflowTexts.h"

namespace veltor::WorkflowTexts {

QString startBanner()
{
    return QStringLiteral("════════ Workflow gestartet ════════");
}
QString endBanner()
{
    return QStringLiteral("════════ Workflow beendet ════════");
}
QString workflowLine(const QString& presetName)
{
    return QStringLiteral("Workflow: ") + presetName;
}
QString alignmentFileLine(const QString& path)
{
    return QStringLiteral("BAM/CRAM: ") + path;
}
QString fastqR1Line(const QString& path)
{
    return QStringLiteral("FASTQ R1: ") + path;
}
QString fastqR2Line(const QString& path)
{
    return QStringLiteral("FASTQ R2: ") + path;
}
QString outputLine(const QString& path)
{
    return QStringLiteral("Ausgabe: ") + path;
}
QString referenceLibraryLine(const QString& path)
{
    return QStringLiteral("Referenzbibliothek: ") + path;
}
QString stepCountLine(qsizetype count)
{
    return QStringLiteral("Schritte (%1):").arg(count);
}
QString durationLine(const QString& duration)
{
    return QStringLiteral("Dauer: ") + duration;
}

QString statusWord(PipelineStepStatus status)
{
    switch (status) {
    case PipelineStepStatus::idle: return QStringLiteral("bereit");
    case PipelineStepStatus::waiting: return QStringLiteral("wartend");
    case PipelineStepStatus::running: return QStringLiteral("läuft");
    case PipelineStepStatus::completed: return QStringLiteral("abgeschlossen");
    case PipelineStepStatus::failed: return QStringLiteral("fehlgeschlagen");
    case PipelineStepStatus::skipped: return QStringLiteral("übersprungen");
    }
    return {};
}

QString dedicatedTabStep(PipelineStepType type)
{
    return QStringLiteral("Schritt %1 benötigt einen eigenen Tab und ist im Workflow nicht ausführbar.")
        .arg(displayNameDE(type));
}

QString implausibleWorkflow(PipelineStepType type, const QString& hint)
{
    return QStringLiteral("Workflow nicht plausibel. Schritt %1: %2. Bitte Schrittreihenfolge prüfen.")
        .arg(displayNameDE(type), hint);
}

QString dependencySkipped()
{
    return QStringLiteral("Voraussetzung aus einem fehlgeschlagenen Workflow-Abschnitt fehlt. Abschnitt ausgelassen.");
}

QString cancelledBeforeStep(const QString& position, PipelineStepType type)
{
    return QStringLiteral("⏹ Workflow abgebrochen vor Schritt %1: %2").arg(position, displayNameDE(type));
}

QString takenFromCache(PipelineStepType type)
{
    return QStringLiteral("⏭ Schritt uebersprungen (Resume) · ") + displayNameDE(type);
}

QString stepStarted(const QString& position, PipelineStepType type)
{
    return QStringLiteral("▶ Workflow-Abschnitt %1: %2 gestartet").arg(position, displayNameDE(type));
}

QString stepCancelled(PipelineStepType type)
{
    return QStringLiteral("⏹ Workflow-Abschnitt abgebrochen: ") + displayNameDE(type);
}

QString stepFailed(PipelineStepType type, const QString& error)
{
    return QStringLiteral("❌ Workflow-Abschnitt fehlgeschlagen: ") + displayNameDE(type) + QStringLiteral(" · ")
        + error;
}

QString failedStepPassedOver()
{
    return QStringLiteral("⏭ Fehlerhafter Abschnitt ausgelassen. Unabhängige Workflow-Abschnitte werden fortgesetzt.");
}

QString stepSkippedAfterCancel(const QString& position, PipelineStepType type)
{
    return QStringLiteral("⏭ Workflow-Abschnitt %1: %2 übersprungen").arg(position, displayNameDE(type));
}

QString stepCompleted(const QString& position, PipelineStepType type, const QString& duration)
{
    return QStringLiteral("✅ Workflow-Abschnitt %1: %2 abgeschlossen (%3)")
        .arg(position, displayNameDE(type), duration);
}

QString stepNotAvailable(PipelineStepType type)
{
    return QStringLiteral("Der Schritt „%1“ ist in dieser Version noch nicht verfügbar.").arg(displayNameDE(type));
}

QString polygenicScoresNeedTheirTab()
{
    return QStringLiteral("Polygenic Scores benötigen ausgewählte Score-Dateien aus dem Analyse-Tab.");
}

QString reportStepNeedsItsTab()
{
    return QStringLiteral("Dieser Bericht-Schritt ist im Workflow auswählbar; die Ausführung erfolgt über den "
                          "Berichte-Tab mit dessen Eingabe- und Export-Einstellungen.");
}

QString noOutputFolderForMitochondria()
{
    return QStringLiteral("Kein Ausgabeverzeichnis für mtDNA/Haplogrep 3 konfiguriert.");
}

QString unknownStep()
{
    return QStringLiteral("Unbekannter Workflow-Schritt.");
}

QString manifestNotWritten(const QString& error)
{
    return QStringLiteral("Pipeline-Manifest konnte nicht geschrieben werden: ") + error;
}

QString manifestWritten(const QString& runBound, const QString& stable)
{
    return QStringLiteral("🧾 Pipeline-Manifest: %1 · Alias: %2").arg(runBound, stable);
}

QString journalNotFinished(const QString& error)
{
    return QStringLiteral("⚠️ Workflow-Laufjournal konnte nicht abgeschlossen werden: ") + error;
}

QString outputCleaned(qsizetype removed)
{
    return QStringLiteral(
               "🧹 Workflow-Ausgabe aufgeräumt: %1 Einträge gelöscht; fertige PDFs und kopierte Rohdaten "
               "erhalten.")
        .arg(removed);
}

QString outputNotCleaned(const QString& error)
{
    return QStringLiteral("⚠️ Workflow-Ausgabe nicht aufgeräumt: ") + error;
}

QString historyError(const QString& message)
{
    return QStringLiteral("Fehler: ") + message;
}
QString historyCancelled()
{
    return QStringLiteral("Abgebrochen");
}
QString historyFailed()
{
    return QStringLiteral("Fehlgeschlagen");
}

} // namespace veltor::WorkflowTexts

// Exporting a diagnostic bundle of this session's three logs.

#include "App/Models/LogModel.h"
#include "App/Models/LogModel_p.h"

#include "Services/Core/Localization.h"
#include "Services/Core/SerialQueue.h"
#include "Services/Diagnostics/DiagnosticBundleExporter.h"

#include <QFileInfo>

namespace veltor {

QString LogModel::writeDiagnosticBundle(const QString& bundle, const QString& sessionLog,
                                        const std::shared_ptr<LogFileWriteState>& sessionState)
{
    QStringList flushErrors;
    // After every append queued so far, so the snapshot sees the failure state
    // those appends left.
    detail::logFileWriterQueue().sync([&] {
        if (sessionState->hasFailure())
            flushErrors.append(QStringLiteral("session: write failure before snapshot"));
    });
    flushErrors += DiagnosticBundleExporter::flushDiagnosticLogs();
    return DiagnosticBundleExporter::exportTo(bundle, DiagnosticBundleExporter::standardInputs(sessionLog),
                                              flushErrors);
}

void LogModel::exportDiagnosticBundle()
{
    const QString chosen = m_interaction.chooseFolder
        ? m_interaction.chooseFolder(l10n(QStringLiteral("logs.diagnostics.export")))
        : QString();
    if (chosen.isEmpty()) {
        emit diagnosticBundleExportFinished({});
        return;
    }
    const QString canonical = QFileInfo(chosen).canonicalFilePath();
    const QString bundle =
        (canonical.isEmpty() ? chosen : canonical) + QLatin1Char('/') + DiagnosticBundleExporter::newBundleName();

    m_bundleTask.start(
        this,
        [bundle, sessionLog = m_logFileURL, state = m_fileWriteState](const CancellationToken&) {
            return writeDiagnosticBundle(bundle, sessionLog, state);
        },
        [this](Outcome<QString> outcome) {
            if (!outcome.ok()) {
                emit errorAlertRequested(l10n(QStringLiteral("logs.diagnostics.failed")));
                emit diagnosticBundleExportFinished({});
                return;
            }
            const QString folder = outcome.value();
            if (m_interaction.reveal)
                m_interaction.reveal(folder);
            emit diagnosticBundleExportFinished(folder);
        });
}

} // namespace veltor

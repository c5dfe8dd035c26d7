#include "Services/Diagnostics/RuntimeDiagnostics.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QUuid>

namespace veltor {

QString RuntimeDiagnostics::sessionID()
{
    // Never destroyed, like the store that writes it into every event.
    static const QString* identifier = new QString(json::uuidText(QUuid::createUuid()));
    return *identifier;
}

QString RuntimeDiagnostics::fileURLFor(const QStringList& supportFolders, const QString& temporaryFolder,
                                       const QString& sessionID)
{
    const QString base =
        supportFolders.isEmpty() || supportFolders.first().isEmpty() ? temporaryFolder : supportFolders.first();
    return base + QStringLiteral("/Veltor/logs/veltor_process_runtime_") + sessionID + QStringLiteral(".jsonl");
}

DiagnosticEventStore& RuntimeDiagnostics::store()
{
    static DiagnosticEventStore* instance = [] {
        const QString session = sessionID();
        return new DiagnosticEventStore(fileURLFor(VeltorRuntime::urls(QStandardPaths::GenericDataLocation),
                                                   VeltorRuntime::temporaryDirectory(), session),
                                        session, maximumPending, maximumBytes);
    }();
    return *instance;
}

void RuntimeDiagnostics::record(const QString& event, const std::optional<DiagnosticCorrelation>& context,
                                const QMap<QString, QString>& fields) noexcept
{
    try {
        store().record(event, context, fields);
    } catch (...) {
        // Only the store's creation can throw (out of memory); the event is lost.
    }
}

void RuntimeDiagnostics::flush()
{
    store().flush();
}

DiagnosticEventStore::Status RuntimeDiagnostics::status()
{
    return store().status();
}

QString RuntimeDiagnostics::fileURL()
{
    return store().fileURL();
}

} // namespace veltor

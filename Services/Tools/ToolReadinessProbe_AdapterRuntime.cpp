#include "Services/Tools/ToolReadinessProbe.h"

#include "Platform/FileQueries.h"
#include "Services/HLA/HLALAAdapter.h"
#include "Services/HLA/KILDAAdapter.h"

namespace veltor {
namespace {

// The tools KILDA's pipeline runs, by readiness key, with the label its issue names.
const std::pair<const char*, const char*> kildaRuntime[] = {
    {"nextflow", "Nextflow"}, {"jellyfish", "jellyfish"}, {"samtools", "samtools"},
    {"bedtools", "bedtools"}, {"python3", "python"},
};

// The entry script lies in the install folder or, as "bin/kilda.py", one below it.
QString installFolder(const QString& entryScript)
{
    const QString folder = FileQueries::parentPath(entryScript);
    return FileQueries::lastComponent(folder) == u"bin" ? FileQueries::parentPath(folder) : folder;
}

} // namespace

QMap<QString, QStringList> ToolReadinessProbe::adapterRuntimeIssues(const ToolPaths& paths,
                                                                    const QSet<QString>& readyKeys)
{
    QMap<QString, QStringList> issues;
    if (paths.kilda) {
        QStringList kilda = KILDAAdapter{installFolder(*paths.kilda)}.validateInstalled();
        QStringList missing;
        for (const auto& [key, label] : kildaRuntime)
            if (!readyKeys.contains(QString::fromLatin1(key)))
                missing.append(QString::fromLatin1(label));
        if (!missing.isEmpty())
            kilda.append(QStringLiteral("KILDA: Laufzeit nicht bereit (") + missing.join(QStringLiteral(", ")) + u')');
        issues.insert(QStringLiteral("kilda"), kilda);
    }
    if (paths.hlaLa)
        issues.insert(QStringLiteral("hla-la"),
                      HLALAAdapter(HLALAAdapter::installRoot(*paths.hlaLa)).runtimeReadinessIssues());
    return issues;
}

} // namespace veltor

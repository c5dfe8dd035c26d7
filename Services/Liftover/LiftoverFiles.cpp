#include "Services/Liftover/LiftoverFiles.h"

#include "Platform/FileSystemCalls.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include <QFileInfo>

namespace veltor {

namespace {

// The name without its last extension ("x.vcf.gz" -> "x.vcf"; "x" -> "x").
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString LiftoverFiles::outputBasename(const QString& inputPath)
{
    const QString stem = withoutExtension(withoutExtension(QFileInfo(inputPath).fileName()));
    return SampleIDResolver::effective(std::nullopt, std::nullopt, std::nullopt, std::nullopt, stem);
}

LiftoverFiles LiftoverFiles::make(const QString& inputPath, LiftoverDirection direction, const QUuid& id)
{
    LiftoverFiles files;
    files.folder = QFileInfo(inputPath).absolutePath();
    files.basename = outputBasename(inputPath);
    const QString suffix = Liftover::outputSuffix(direction);
    const QString liftedName = files.basename + suffix + QStringLiteral(".vcf.gz");
    const QString rejectName = files.basename + suffix + QStringLiteral("_rejected.vcf.gz");
    const QString unique = id.toString(QUuid::WithoutBraces).toUpper();
    const QString dir = files.folder + QLatin1Char('/');
    files.liftedVCF = dir + liftedName;
    files.liftedIndex = files.liftedVCF + QStringLiteral(".tbi");
    files.rejectVCF = dir + rejectName;
    files.rejectIndex = files.rejectVCF + QStringLiteral(".tbi");
    files.temporaryLiftedVCF =
        dir + QLatin1Char('.') + liftedName + QLatin1Char('.') + unique + QStringLiteral(".tmp.vcf.gz");
    files.temporaryLiftedIndex = files.temporaryLiftedVCF + QStringLiteral(".tbi");
    files.temporaryRejectVCF =
        dir + QLatin1Char('.') + rejectName + QLatin1Char('.') + unique + QStringLiteral(".tmp.vcf.gz");
    files.temporaryRejectIndex = files.temporaryRejectVCF + QStringLiteral(".tbi");
    files.sortPrefix = dir + QLatin1Char('.') + liftedName + QLatin1Char('.') + unique + QStringLiteral(".sort");
    files.recordList = files.temporaryRejectVCF + QStringLiteral(".records.txt");
    return files;
}

void LiftoverFiles::removeTemporaries() const
{
    for (const QString& path :
         {temporaryLiftedVCF, temporaryLiftedIndex, temporaryRejectVCF, temporaryRejectIndex, recordList})
        FileSystemCalls::removeQuietly(path);
}

} // namespace veltor

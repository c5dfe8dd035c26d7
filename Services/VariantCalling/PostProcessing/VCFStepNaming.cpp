#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"

namespace veltor::VCFStepNaming {

namespace {

const QString vcfGz = QStringLiteral(".vcf.gz");

QString rule(int length)
{
    return QString(std::max(length, 0), QChar(0x2500));
}

QString withoutLastExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString fileCount(qsizetype files)
{
    return QString::number(files) + (files == 1 ? QStringLiteral(" Datei") : QStringLiteral(" Dateien"));
}

QString openingLine(const QString& title, qsizetype files, int ruleLength)
{
    return QStringLiteral("── ") + title + QStringLiteral(" (") + fileCount(files) + QStringLiteral(") ")
        + rule(ruleLength);
}

QString closingLine(const QString& text, int ruleLength)
{
    return QStringLiteral("── ") + text + u' ' + rule(ruleLength);
}

QString derivedFileName(const QString& inputFileName, const QString& suffix)
{
    QString name = inputFileName;
    return name.replace(vcfGz, suffix);
}

QString workingSampleID(const QString& inputFileName)
{
    return withoutLastExtension(withoutLastExtension(inputFileName));
}

QString statisticsFileName(const QString& vcfFileName)
{
    const QString stats = QStringLiteral("_stats.txt");
    QString name = vcfFileName;
    name.replace(vcfGz, stats);
    return name.replace(QStringLiteral(".vcf"), stats);
}

} // namespace veltor::VCFStepNaming

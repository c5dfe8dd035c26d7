#include "Services/HLA/KILDAAdapter.h"

#include "Platform/FileQueries.h"

namespace veltor {
namespace {

bool isRegularNonEmpty(const QString& path)
{
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
    return info && info->regularFile && info->size > 0;
}

} // namespace

QStringList KILDAAdapter::validateInstalled() const
{
    using FileQueries::appending;
    QStringList problems;
    const QString wrapper = appending(installDir, QStringLiteral("KILDA"));
    if (!FileQueries::isExecutableFile(wrapper))
        problems.append(QStringLiteral("KILDA wrapper missing or not executable: ") + wrapper);
    if (!isRegularNonEmpty(appending(installDir, QStringLiteral("src/kilda.nf"))))
        problems.append(QStringLiteral("kilda.nf missing or empty in upstream checkout"));
    const QString kmers = appending(installDir, QStringLiteral("src/data/kmers_GRCh38_LPA_k31"));
    if (!isRegularNonEmpty(appending(kmers, QStringLiteral("KIV2_hg38_kmers_6copies_specific.tsv"))))
        problems.append(QStringLiteral("KIV-2 kmer DB missing or empty"));
    if (!isRegularNonEmpty(appending(kmers, QStringLiteral("LPA_hg38_kmers_1copies_specific.tsv"))))
        problems.append(QStringLiteral("LPA normalisation kmer DB missing or empty"));
    return problems;
}

} // namespace veltor

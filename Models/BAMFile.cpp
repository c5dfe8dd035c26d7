#include "Models/BAMFile.h"

#include <QFileInfo>

namespace veltor {

QString BAMFile::displayName() const
{
    return url.fileName();
}

QString BAMFile::chrMT() const
{
    if (!mtName.isEmpty())
        return mtName;
    return useChrPrefix ? QStringLiteral("chrM") : QStringLiteral("MT");
}

QString BAMFile::chrY() const
{
    return useChrPrefix ? QStringLiteral("chrY") : QStringLiteral("Y");
}

QString BAMFile::fileSizeFormatted() const
{
    if (!url.isLocalFile())
        return QStringLiteral("-");
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile())
        return QStringLiteral("-");
    const double bytes = double(info.size());
    // QString::asprintf formats without a locale: always a decimal point.
    const double gigabytes = bytes / double(1LL << 30);
    if (gigabytes >= 1)
        return QString::asprintf("%.2f GB", gigabytes);
    return QString::asprintf("%.0f MB", bytes / double(1LL << 20));
}

} // namespace veltor

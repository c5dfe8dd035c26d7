#include "KXDesignKit/KXFontRegistry.h"

#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKXFonts, "app.kestrix.veltor.KXDesignKit")

namespace veltor::kx {

QStringList KXFontRegistry::registerFonts()
{
    static const QStringList families = [] {
        QStringList result;
        for (const char* face : {"IBMPlexMono-Regular", "IBMPlexMono-Medium"}) {
            const QString path = QStringLiteral(":/KXDesignKit/fonts/%1.ttf").arg(QLatin1StringView(face));
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) {
                qCWarning(lcKXFonts) << "could not register font" << path;
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!result.contains(family))
                    result.append(family);
        }
        return result;
    }();
    return families;
}

} // namespace veltor::kx

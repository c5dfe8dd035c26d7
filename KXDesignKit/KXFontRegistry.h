#pragma once

#include <QString>
#include <QStringList>

namespace veltor::kx {

// The design kit's own faces (IBM Plex Mono Regular and Medium), compiled into
// the kit as resources and registered with the application's font database.
class KXFontRegistry {
public:
    static constexpr const char* monoFamily = "IBM Plex Mono";

    // Registers the kit's faces once per process; later calls return the same
    // families. Needs a QGuiApplication. Returns the families the faces provide
    // (empty when none could be registered, which is logged).
    static QStringList registerFonts();
};

} // namespace veltor::kx

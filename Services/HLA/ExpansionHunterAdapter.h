#pragma once

#include <QString>
#include <QStringList>

namespace veltor {

// The application-owned ExpansionHunter install.
struct ExpansionHunterAdapter {
    QString installDir;

    // What keeps the install from being usable, in check order; empty when it
    // is usable. Reads the file system; never fails.
    QStringList validateInstalled() const;

    // The medical repeat catalogue of the install:
    // install folder / "veltor-medical-repeat-catalog.hg38.json".
    QString catalogURL() const;
};

} // namespace veltor

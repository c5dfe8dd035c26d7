#pragma once

#include <QString>
#include <QStringList>

namespace veltor {

// The application-owned KILDA install (a launcher over a Nextflow checkout).
struct KILDAAdapter {
    QString installDir;

    // What keeps the install from being usable, in check order; empty when it
    // is usable. Reads the file system; never fails.
    QStringList validateInstalled() const;
};

} // namespace veltor

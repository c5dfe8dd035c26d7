#pragma once

#include "Services/Liftover/LiftoverDirection.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace veltor {

// The files of one liftover, all in the input's folder. The temporaries are
// hidden and carry the liftover's own UUID, so two liftovers of one input
// never share a file.
struct LiftoverFiles {
    QString folder;
    QString basename;
    QString liftedVCF;
    QString liftedIndex;
    QString rejectVCF;
    QString rejectIndex;
    QString temporaryLiftedVCF;
    QString temporaryLiftedIndex;
    QString temporaryRejectVCF;
    QString temporaryRejectIndex;
    QString sortPrefix;
    QString recordList;

    // The output base name of an input: its name without its last two
    // extensions, as a sample identifier ("sample" when cleaning leaves
    // nothing; empty for an empty stem). "a.b.vcf" gives "a".
    static QString outputBasename(const QString& inputPath);
    static LiftoverFiles make(const QString& inputPath, LiftoverDirection direction, const QUuid& id);

    // Deletes the four temporaries (and the record list), ignoring failures.
    void removeTemporaries() const;
};

} // namespace veltor

#pragma once

#include "Services/Liftover/LiftoverDirection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The chain file of one liftover direction and what its download is known by.
struct LiftoverChainInfo {
    QString fileName;      // in the root of the reference library
    QString urlPath;       // path of the download URL on the liftover host
    QString downloadLabel; // key of the download list
    QString downloadID;    // identity of the download
    QString resumeKey;     // "dl_" + the identity with "." replaced by "_"
    QString startLogLine;
    QString removedLogLine;
    QString removalFailurePrefix;
};

namespace LiftoverChainFiles {

const LiftoverChainInfo& info(LiftoverDirection direction);
// "dl_" followed by `downloadID` with every "." replaced by "_".
QString resumeKey(const QString& downloadID);
// "https://" + host + the chain's path.
QString downloadURL(const QString& host, LiftoverDirection direction);
// The host of the public liftover download service used unless set otherwise.
QString defaultDownloadHost();

// The reference FASTA names looked up in the library root, in order.
const QStringList& hg19ReferenceCandidates();
const QStringList& hg38ReferenceCandidates();

// Checks that the reference library folder may receive a download: a path
// without whitespace naming a real folder (not a symbolic link). Throws
// PosixError (ENOENT, ENOTDIR, ELOOP for a link, EINVAL for whitespace, or
// what reading the attributes gave).
void validateRoot(const QString& root);

// Removes the chain file `fileName` from the folder `root`: only a regular
// file directly in that folder, never a folder, never recursively and never
// through a symbolic link (neither the file nor the root may be one). Returns
// false when nothing is there. Throws PosixError: EISDIR for a folder, ELOOP
// for a link, EINVAL for any other non-regular item, else the failing call's.
bool removeChain(const QString& root, const QString& fileName);

} // namespace LiftoverChainFiles
} // namespace veltor

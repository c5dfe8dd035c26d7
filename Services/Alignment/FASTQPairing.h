#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The naming rules that pair a paired-end FASTQ file with its mate, and the
// check a chosen FASTQ input must pass. No state; any thread (the functions
// that name a path read the file system, never the files' contents, and never
// block on a special file).
namespace FASTQPairing {

// Read 1 or read 2 of a pair; the own digit of r1 is "1" and its mate's "2",
// and the other way round for r2.
enum class Read { r1, r2 };

QChar ownDigit(Read read);
QChar mateDigit(Read read);

// The accepted extensions without their leading dot, in the order they are
// tried and listed: "fastq", "fq", "fastq.gz", "fq.gz".
const QStringList& acceptedExtensions();
// Whether the file name ends, in any letter case, with "." and one of them.
bool hasAcceptedExtension(const QString& fileName);

// The names a mate of `fileName` (one path component) could have, in order
// and without repeats: for each read tag "R1"/"r1" at the start of the name or
// after ".", "_" or "-" and followed by one of them, the name with that digit
// turned into the mate's; then for a lone digit after ".", "_" or "-" right
// before the extension .fastq, .fq, .fastq.gz or .fq.gz (any case), the name
// with that digit turned. Each candidate differs from the name in one character.
QStringList candidateNames(const QString& fileName, Read read);

// The read a name declares: the one of the two reads whose candidate list
// alone is non-empty; none when neither or both are.
std::optional<Read> inferredRead(const QString& fileName);

// The candidates of `filePath`'s name for `read` that lie in its folder and
// qualify as its mate, in candidate order: a regular file (links followed)
// the process may read, not the chosen file itself (neither through a link
// nor a hard link), and without whitespace in its path as written or resolved.
QStringList availableMates(const QString& filePath, Read read);

// Whether both paths name the same existing file (links followed, hard links
// included).
bool isSameFile(const QString& a, const QString& b);

// Why a chosen FASTQ path cannot be used, in the order the checks run.
enum class InputRefusal {
    whitespace,     // the path, as written or resolved, contains whitespace
    wrongExtension, // the name does not end in an accepted extension
    missing,        // nothing exists at the path (a dangling link included)
    notRegularFile, // a folder, FIFO, device or socket
    unreadable,     // the process may not read it
};
// None when the path may be used as a FASTQ input. Only attributes are read.
std::optional<InputRefusal> checkInput(const QString& filePath);

} // namespace FASTQPairing

} // namespace veltor

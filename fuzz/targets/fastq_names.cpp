// FASTQ file names as they arrive from a file panel, a drop or the file
// manager: the mate candidates and the read a name declares, and the mate
// lookup and input check in a scratch folder. The whole input is the name.
#include "fuzz/FuzzTarget.h"

#include "Services/Alignment/FASTQPairing.h"

#include <QFileInfo>

#include <cstdlib>

using namespace veltor;

namespace {

// Every candidate is the name with one digit turned into the mate's, once.
void checkCandidates(const QString& name, FASTQPairing::Read read)
{
    const QStringList candidates = FASTQPairing::candidateNames(name, read);
    if (QStringList(candidates).removeDuplicates() != 0)
        std::abort();
    for (const QString& candidate : candidates) {
        if (candidate.size() != name.size())
            std::abort();
        qsizetype differences = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (candidate[i] == name[i])
                continue;
            ++differences;
            if (name[i] != FASTQPairing::ownDigit(read) || candidate[i] != FASTQPairing::mateDigit(read))
                std::abort();
        }
        if (differences != 1)
            std::abort();
    }
}

} // namespace

VELTOR_FUZZ_TARGET(fastq_names)
{
    const QString name =
        QString::fromUtf8(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size))).replace(u'/', u'_');
    checkCandidates(name, FASTQPairing::Read::r1);
    checkCandidates(name, FASTQPairing::Read::r2);
    const std::optional<FASTQPairing::Read> read = FASTQPairing::inferredRead(name);
    if (read && FASTQPairing::candidateNames(name, *read).isEmpty())
        std::abort();

    // Only names a folder can hold reach the file system.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(QChar(0))
        || name.toUtf8().size() > 200)
        return 0;
    // The file itself and one mate candidate in a private folder.
    const QString path = fuzz::writeScratch(name, QByteArrayView("@r\nA\n+\nI\n"));
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList candidates = FASTQPairing::candidateNames(name, read.value_or(FASTQPairing::Read::r1));
    if (!candidates.isEmpty())
        (void)fuzz::writeScratch(candidates.first(), QByteArrayView("@r\nA\n+\nI\n"));
    for (const QString& mate : FASTQPairing::availableMates(path, read.value_or(FASTQPairing::Read::r1)))
        if (QFileInfo(mate).absolutePath() != folder || mate == path)
            std::abort(); // mates lie beside the file and are never the file
    (void)FASTQPairing::checkInput(path);
    return 0;
}

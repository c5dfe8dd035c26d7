// Choosing the FASTQ inputs: the pickers, the clear operations and the one
// entry through which a picked, dropped or opened file becomes R1 or R2.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/FileQueries.h"
#include "Services/Analysis/SampleQC/FASTQLaneSiblings.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/Localization.h"

#include <QFileInfo>
#include <QUrl>

namespace veltor {

using FASTQPairing::Read;

void AlignmentModel::setLogModel(LogModel* log)
{
    m_log = log;
}

void AlignmentModel::setAppModel(AppModel* app)
{
    m_appModel = app;
}

void AlignmentModel::setWorkspaceModel(WorkspaceModel* workspace)
{
    m_workspace = workspace;
}

void AlignmentModel::pickFastqR1()
{
    pickFastq(Read::r1);
}

void AlignmentModel::pickFastqR2()
{
    pickFastq(Read::r2);
}

void AlignmentModel::pickFastq(Read read)
{
    if (!m_workspace)
        return;
    const QString message = read == Read::r1 ? QStringLiteral("R1 FASTQ-Datei auswählen (.fastq / .fastq.gz)")
                                             : QStringLiteral("R2 FASTQ-Datei auswählen (.fastq / .fastq.gz)");
    // The panel filters by name; the selection checks the file itself.
    const QStringList extensions{QStringLiteral("fastq"), QStringLiteral("fq"), QStringLiteral("gz")};
    QPointer<AlignmentModel> self(this);
    m_workspace->pickFile(message, {}, extensions, std::nullopt, [self, read](std::optional<QUrl> url) {
        if (self && url && url->isLocalFile())
            self->selectFastq(url->toLocalFile(), read);
    });
}

void AlignmentModel::clearFastqR1()
{
    setFastqR1(std::nullopt);
    setFastqR2(std::nullopt);
}

void AlignmentModel::clearFastqR2()
{
    setFastqR2(std::nullopt);
}

bool AlignmentModel::selectFastq(const QString& chosenPath, std::optional<Read> read)
{
    // Stored absolute: a relative path would name another file once the
    // working folder changes.
    const QString path =
        chosenPath.isEmpty() ? chosenPath : FileQueries::standardized(QFileInfo(chosenPath).absoluteFilePath());
    if (!validateFileExtension(path, FASTQPairing::acceptedExtensions(), QStringLiteral("FASTQ")))
        return false;

    const QString name = FileQueries::lastComponent(path);
    bool inferred = false;
    if (!read) {
        read = FASTQPairing::inferredRead(name);
        inferred = read.has_value();
    }
    const Read slot = read.value_or(Read::r1);
    // Looked up before any slot changes.
    const QStringList mates = FASTQPairing::availableMates(path, slot);

    // Read 2 chosen as the very file of read 1 would align the reads against
    // themselves as a pair.
    if (slot == Read::r2 && !inferred && m_fastqR1 && FASTQPairing::isSameFile(*m_fastqR1, path)) {
        raiseAlert(l10n("fastq.input.sameAsR1Format", path));
        return false;
    }

    if (slot == Read::r1) {
        if (m_fastqR1 != path)
            setFastqR2(std::nullopt); // a new R1 never keeps another sample's R2
        setFastqR1(path);
        if (!m_fastqR2 && mates.size() == 1)
            setFastqR2(mates.first());
    } else {
        // Only a name that declares R2 replaces the pair; the R2 picker keeps R1.
        if (inferred && m_fastqR2 != path)
            setFastqR1(std::nullopt);
        setFastqR2(path);
        if (!m_fastqR1 && mates.size() == 1)
            setFastqR1(mates.first());
    }

    if (m_log)
        m_log->log(QStringLiteral("📂 FASTQ ") + (slot == Read::r1 ? QStringLiteral("R1") : QStringLiteral("R2"))
                   + QStringLiteral(" geladen: ") + name);
    if (mates.size() > 1 && m_log)
        m_log->log(QStringLiteral("⚠ Mehrere passende FASTQ-Dateien gefunden. Gegenstück bitte eindeutig auswählen."));
    if (slot == Read::r1)
        warnAboutLaneSplit(path);
    return true;
}

bool AlignmentModel::validateFileExtension(const QString& path, const QStringList& allowed, const QString& typeName)
{
    const std::optional<FASTQPairing::InputRefusal> refusal = FASTQPairing::checkInput(path);
    if (!refusal)
        return true;
    switch (*refusal) {
    case FASTQPairing::InputRefusal::whitespace: raiseAlert(l10n("path.whitespaceNotAllowedFormat", path)); break;
    case FASTQPairing::InputRefusal::wrongExtension: {
        QStringList dotted;
        for (const QString& extension : allowed)
            dotted.append(u'.' + extension);
        raiseAlert(QStringLiteral("Ungültiges Dateiformat für ") + typeName + QStringLiteral(". Erwartet: ")
                   + dotted.join(QStringLiteral(", ")) + u'.');
        break;
    }
    // A folder, FIFO or device would hang or fail the aligner much later.
    case FASTQPairing::InputRefusal::missing: raiseAlert(l10n("fastq.input.missingFormat", path)); break;
    case FASTQPairing::InputRefusal::notRegularFile: raiseAlert(l10n("fastq.input.notRegularFileFormat", path)); break;
    case FASTQPairing::InputRefusal::unreadable: raiseAlert(l10n("fastq.input.unreadableFormat", path)); break;
    }
    return false;
}

void AlignmentModel::warnAboutLaneSplit(const QString& r1Path)
{
    const QStringList siblings = FASTQLaneSiblings::otherLanes(r1Path);
    if (siblings.isEmpty())
        return;
    QStringList names;
    for (const QString& sibling : siblings)
        names.append(FileQueries::lastComponent(sibling));
    const QString joined = names.join(QStringLiteral(", "));
    const QString name = FileQueries::lastComponent(r1Path);
    if (m_log)
        m_log->log(QStringLiteral("⚠ Lane-Split erkannt: weitere Lanes derselben Probe (") + joined
                   + QStringLiteral("). Aligniert wird nur ") + name + QStringLiteral("; die BAM heißt ")
                   + SampleIDResolver::fromFASTQ(r1Path) + QStringLiteral(".markdup.bam."));
    raiseAlert(l10n("fastq.laneSplit.warningFormat", name, joined));
}

void AlignmentModel::raiseAlert(const QString& text)
{
    if (m_appModel)
        m_appModel->setPendingErrorAlert(text);
}

} // namespace veltor

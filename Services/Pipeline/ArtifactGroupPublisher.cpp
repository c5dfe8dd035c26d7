#include "Services/Pipeline/ArtifactGroupPublisher.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Pipeline/ArtifactGroupPublisher_p.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/AtomicArtifactWriter_p.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace veltor {
namespace {

namespace fsc = FileSystemCalls;
using AtomicArtifactWriter::detail::entryExists;

std::atomic<ArtifactGroupPublisher::StepHook> groupHook{nullptr};

void reached(std::string_view phase, int index)
{
    if (const auto hook = groupHook.load(std::memory_order_relaxed))
        hook(phase, index);
}

bool sameEntry(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(fsc::encodePath(a).constData(), &first) == 0 && ::lstat(fsc::encodePath(b).constData(), &second) == 0
        && first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// Restores the state before the group: temporaries go, committed new files
// give way to their backups (or go when nothing was there), backups that are
// second links of untouched destinations go. Ignores every error.
void rollBack(const QList<QString>& targets, const QList<QString>& temporaries, const QList<QString>& backups,
              const QList<bool>& replaces, const QList<bool>& committed)
{
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (committed[i] && !entryExists(backups[i]) && !replaces[i])
            fsc::removeQuietly(targets[i]);
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (entryExists(backups[i])) {
            if (committed[i] || !entryExists(targets[i])) {
                try {
                    fsc::renameReplacing(backups[i], targets[i]);
                } catch (...) {}
            }
            fsc::removeQuietly(backups[i]);
        }
        fsc::removeQuietly(temporaries[i]);
    }
}

QString hiddenName(const QString& destination, const QString& uuid, const char* suffix)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + uuid + QLatin1String(suffix);
}

QString recordName(const QString& folder, const QString& uuid)
{
    return folder + QStringLiteral("/.") + uuid + QStringLiteral(".group-publication");
}

// Whether a destination may be written: false when it is free, true for a
// regular file the group replaces; anything else, and in a never-replacing
// group anything at all, is refused with FileError fileWriteFileExists.
bool checkDestination(const QString& target, bool mayReplace)
{
    const bool regular = AtomicArtifactWriter::detail::replaceableFileAt(target);
    if (regular && !mayReplace)
        throw FileError(FileError::Code::fileWriteFileExists, target);
    return regular;
}

void publishGroup(const QList<QString>& sources, const QList<QString>& destinations, const CancellationToken& token,
                  bool mayReplace)
{
    if (sources.isEmpty() || sources.size() != destinations.size())
        throw PosixError(EINVAL, destinations.value(0));
    QList<QString> targets;
    QSet<QString> seen;
    for (const QString& destination : destinations) {
        const QString standardized = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
        if (seen.contains(standardized))
            throw PosixError(EINVAL, destination);
        seen.insert(standardized);
        targets << standardized;
    }
    token.throwIfCancelled();
    for (const QString& source : sources) {
        struct stat info {};
        if (::lstat(fsc::encodePath(source).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            throw PosixError(ENOENT, source);
    }
    for (const QString& target : std::as_const(targets))
        checkDestination(target, mayReplace);

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<QString> temporaries;
    QList<QString> backups;
    QList<bool> replaces;
    QSet<QString> folders;
    for (const QString& target : std::as_const(targets)) {
        temporaries << hiddenName(target, uuid, ".group-publishing");
        backups << hiddenName(target, uuid, ".backup");
        replaces << checkDestination(target, mayReplace);
        folders.insert(QFileInfo(target).absolutePath());
    }
    // Settle what killed publications left here before adding to it.
    for (const QString& folder : std::as_const(folders))
        AtomicArtifactWriter::recoverInterrupted(folder);
    QList<bool> backedUp(targets.size(), false);
    QList<bool> committed(targets.size(), false);
    // Held open (and so locked) until the publication ends.
    std::vector<UniqueFd> held;

    // The record names the group, so a pass after a crash can undo or finish it.
    const QString recordFolder = QFileInfo(targets[0]).absolutePath();
    makeDirectories(recordFolder);
    const QString record = recordName(recordFolder, uuid);
    {
        QJsonArray destinationArray;
        QJsonArray replacesArray;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            destinationArray.append(targets[i]);
            replacesArray.append(bool(replaces[i]));
        }
        const QByteArray content = QJsonDocument(QJsonObject{{QStringLiteral("uuid"), uuid},
                                                             {QStringLiteral("destinations"), destinationArray},
                                                             {QStringLiteral("replaces"), replacesArray}})
                                       .toJson(QJsonDocument::Compact);
        held.push_back(AtomicArtifactWriter::detail::createLocked(record, 0600));
        try {
            fsc::writeAll(held.back().get(), content, record);
            fsc::syncFile(held.back().get(), record);
            fsc::syncFolder(recordFolder);
        } catch (...) {
            fsc::removeQuietly(record);
            throw;
        }
    }

    try {
        for (qsizetype i = 0; i < targets.size(); ++i) {
            makeDirectories(QFileInfo(targets[i]).absolutePath());
            held.push_back(AtomicArtifactWriter::detail::copyToLocked(sources[i], temporaries[i]));
            fsc::syncFolder(QFileInfo(targets[i]).absolutePath());
            reached("copy", int(i));
            token.throwIfCancelled();
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (checkDestination(targets[i], mayReplace)) {
                AtomicArtifactWriter::detail::backUp(targets[i], backups[i]);
                backedUp[i] = true;
            }
            reached("backup", int(i));
            token.throwIfCancelled();
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (mayReplace)
                fsc::renameReplacing(temporaries[i], targets[i]);
            else
                fsc::renameNoReplace(temporaries[i], targets[i]);
            committed[i] = true;
            fsc::syncFolder(QFileInfo(targets[i]).absolutePath());
            reached("commit", int(i));
            token.throwIfCancelled();
        }
    } catch (...) {
        rollBack(targets, temporaries, backups, replaces, committed);
        for (const QString& folder : std::as_const(folders))
            fsc::syncFolderQuietly(folder);
        fsc::removeQuietly(record);
        throw;
    }
    // Every file is in place: what follows is clean-up and never fails the call.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (backedUp[i])
            fsc::removeQuietly(backups[i]);
    }
    for (const QString& temporary : std::as_const(temporaries))
        fsc::removeQuietly(temporary);
    for (const QString& folder : std::as_const(folders))
        fsc::syncFolderQuietly(folder);
    reached("cleaned", 0);
    fsc::removeQuietly(record);
    fsc::syncFolderQuietly(recordFolder);
}

} // namespace

void ArtifactGroupPublisher::detail::settleInterrupted(const QByteArray& record)
{
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    const QString uuid = object.value(QStringLiteral("uuid")).toString();
    const QJsonArray destinations = object.value(QStringLiteral("destinations")).toArray();
    const QJsonArray replacing = object.value(QStringLiteral("replaces")).toArray();
    if (QUuid::fromString(uuid).isNull() || destinations.isEmpty() || destinations.size() != replacing.size())
        return;
    QList<QString> targets, temporaries, backups;
    QList<bool> replaces, committed;
    for (qsizetype i = 0; i < destinations.size(); ++i) {
        const QString target = destinations[i].toString();
        if (!QDir::isAbsolutePath(target))
            return;
        targets << target;
        temporaries << hiddenName(target, uuid, ".group-publishing");
        backups << hiddenName(target, uuid, ".backup");
        replaces << replacing[i].toBool();
    }
    // Temporaries are made in order and committed in order, so while the
    // first one exists nothing was committed yet (a later one may simply not
    // have been copied). A temporary that is a second link of its destination
    // was committed by the link fallback of a no-replace rename.
    const bool commitBegun = !entryExists(temporaries[0]) || sameEntry(temporaries[0], targets[0]);
    bool allIn = true;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        committed << (commitBegun && (!entryExists(temporaries[i]) || sameEntry(temporaries[i], targets[i])));
        allIn = allIn && committed.last();
    }
    if (allIn) {
        // Every file went in (or the copy never began): only backups remain.
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (entryExists(backups[i]) && !entryExists(targets[i])) {
                try {
                    fsc::renameReplacing(backups[i], targets[i]);
                } catch (...) {}
            }
            fsc::removeQuietly(backups[i]);
            fsc::removeQuietly(temporaries[i]);
        }
    } else {
        rollBack(targets, temporaries, backups, replaces, committed);
    }
    for (const QString& target : std::as_const(targets))
        fsc::syncFolderQuietly(QFileInfo(target).absolutePath());
}

void ArtifactGroupPublisher::setStepHook(StepHook hook)
{
    groupHook.store(hook);
}

void ArtifactGroupPublisher::publish(const QList<QString>& sources, const QList<QString>& destinations,
                                     const CancellationToken& token)
{
    publishGroup(sources, destinations, token, true);
}

void ArtifactGroupPublisher::publishNew(const QList<QString>& sources, const QList<QString>& destinations,
                                        const CancellationToken& token)
{
    publishGroup(sources, destinations, token, false);
}

namespace {

QString joined(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder) + u'/' + name;
}

// The sample goes into file names as given, except that a "/" (or NUL) could
// lead a file out of its folder.
QString fileSample(QString sampleID)
{
    return sampleID.replace(u'/', u'_').replace(QChar(0), u'_');
}

} // namespace

BAMFASTQPublication BAMFASTQPublication::prepare(const QString& tempDirectory, const QString& outputDirectory,
                                                 const QString& sampleID)
{
    BAMFASTQPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("bam-to-fastq"));
    const QString sample = fileSample(sampleID);
    const QString names[] = {sample + QStringLiteral("_R1.fastq.gz"), sample + QStringLiteral("_R2.fastq.gz"),
                             sample + QStringLiteral("_SE.fastq.gz")};
    plan.r1 = joined(plan.directory, names[0]);
    plan.r2 = joined(plan.directory, names[1]);
    plan.singletons = joined(plan.directory, names[2]);
    for (const QString& name : names)
        plan.destinations << joined(outputDirectory, name);
    return plan;
}

void BAMFASTQPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({r1, r2, singletons}, destinations, token);
}

UnmappedReadsPublication UnmappedReadsPublication::prepare(const QString& tempDirectory, const QString& outputDirectory,
                                                           const QString& sampleID)
{
    UnmappedReadsPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("unmapped-reads"));
    const QString sample = fileSample(sampleID);
    const QString bamName = sample + QStringLiteral("_unmapped.bam");
    const QString r1Name = sample + QStringLiteral("_unmapped_R1.fastq.gz");
    const QString r2Name = sample + QStringLiteral("_unmapped_R2.fastq.gz");
    plan.bam = joined(plan.directory, bamName);
    plan.index = plan.bam + QStringLiteral(".bai");
    plan.r1 = joined(plan.directory, r1Name);
    plan.r2 = joined(plan.directory, r2Name);
    plan.destinations = {joined(outputDirectory, bamName), joined(outputDirectory, bamName) + QStringLiteral(".bai"),
                         joined(outputDirectory, r1Name), joined(outputDirectory, r2Name)};
    return plan;
}

void UnmappedReadsPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({bam, index, r1, r2}, destinations, token);
}

FastpReportPublication FastpReportPublication::prepare(const QString& tempDirectory, const QString& htmlReport,
                                                       const QString& jsonReport, const QString& sampleID)
{
    FastpReportPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("fastp-report"));
    plan.html = joined(plan.directory, QFileInfo(htmlReport).fileName());
    plan.json = joined(plan.directory, QFileInfo(jsonReport).fileName());
    plan.destinations = {htmlReport, jsonReport};
    return plan;
}

void FastpReportPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({html, json}, destinations, token);
}

} // namespace veltor

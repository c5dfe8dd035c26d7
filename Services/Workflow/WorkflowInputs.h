#pragma once

#include "Models/BAMFile.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QHash>
#include <QString>

#include <optional>

namespace veltor {

// What a workflow reads from the application at one moment: the loaded inputs,
// the folders, the tools and the preferences its fingerprint records. The host
// builds it afresh for every read, so a step that changed the loaded file is
// seen by the next one. An absent neighbour leaves its fields empty.
struct WorkflowInputs {
    // ---- Inputs ----
    std::optional<BAMFile> alignmentFile{};
    std::optional<QString> fastqR1{};
    std::optional<QString> fastqR2{};
    std::optional<QString> sampleNameOverride{};
    std::optional<QString> snpSearchFile{};
    // The resolved reference of the FASTQ alignment, when it is a readable file.
    std::optional<QString> alignReference{};

    // ---- Folders ----
    bool hasWorkspace = false;
    // The folder the user configured; only it is ever cleaned.
    std::optional<QString> outputDirectory{};
    // The configured folder, else the one beside the loaded file.
    std::optional<QString> effectiveOutputDirectory{};
    QString tempDirectory{}; // empty without a workspace
    std::optional<QString> referenceLibrary{};

    // ---- Tools ----
    bool hasTools = false;
    ToolPaths tools{};
    // Tool id to installed version ("java" and "python3" included).
    QHash<QString, QString> toolVersions{};
    std::optional<QString> condaPath{};
    std::optional<QString> condaBase{};
    std::optional<QString> customBioToolsDirectory{};

    // ---- Preferences ----
    QString pipelineAligner{};
    QString pipelineMarkdup{};
    bool fastqTrimEnabled = false;
    bool autoDeleteIntermediates = false;

    // The loaded alignment file's local path, when it is one.
    std::optional<QString> alignmentFilePath() const
    {
        if (alignmentFile && alignmentFile->url.isLocalFile())
            return alignmentFile->url.toLocalFile();
        return std::nullopt;
    }
};

} // namespace veltor

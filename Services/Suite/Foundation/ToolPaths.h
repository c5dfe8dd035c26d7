#pragma once

#include "Services/Suite/Foundation/ToolDescriptor.h"
#include "Services/Tools/ToolSearchScope.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace veltor {

// The result of one detection pass: the absolute path of every external tool
// and T1K index file, absent when not found. A plain value; whoever holds a
// copy owns it. The field order is the order detected() resolves them in.
struct ToolPaths {
    std::optional<QString> samtools;
    std::optional<QString> bcftools;
    std::optional<QString> tabix;
    std::optional<QString> bgzip;
    std::optional<QString> bwa;
    std::optional<QString> minimap2;
    std::optional<QString> fastp;
    std::optional<QString> fastqc;
    std::optional<QString> java;
    std::optional<QString> python3;
    std::optional<QString> picardBin; // the picard launcher script
    std::optional<QString> picardJar; // a usable picard.jar
    std::optional<QString> sambamba;
    std::optional<QString> mosdepth;
    std::optional<QString> kallisto;
    std::optional<QString> bedtools;
    std::optional<QString> pigz;
    std::optional<QString> haplogrep3;
    std::optional<QString> hlaLa; // the HLA*LA entry script
    std::optional<QString> nextflow;
    std::optional<QString> jellyfish;
    std::optional<QString> kilda; // the KILDA entry script
    std::optional<QString> aldy;
    std::optional<QString> expansionHunter;
    std::optional<QString> telomereHunter2;
    std::optional<QString> t1k; // the T1K runner
    std::optional<QString> t1kKirReference;
    std::optional<QString> t1kKirCoordinate;
    std::optional<QString> t1kHlaReference;
    std::optional<QString> t1kHlaCoordinate;
    std::optional<QString> kraken2;
    std::optional<QString> bracken;
    std::optional<QString> verifyBamID2;
    std::optional<QString> somalier;
    std::optional<QString> prsice2;
    std::optional<QString> vep; // the managed VEP launcher

    bool operator==(const ToolPaths&) const = default;

    // The path for an executable file name, letter case ignored ("picard" gives
    // the jar when one was found, else the launcher; "picard.jar" only the jar).
    // None for names no field answers to; the T1K index fields have no name.
    std::optional<QString> path(const QString& executableName) const;
    // The first present path among the descriptor's executable names.
    std::optional<QString> executablePath(const ToolDescriptor& descriptor) const;

    // The paths of the tools the application installs and manages, in a fixed
    // order (26 entries; picard is its launcher, else its jar). The tools
    // screen, the tool-set installation and the status bar share these counts.
    QList<std::optional<QString>> managedExecutablePaths() const;
    // How many of them are present and not empty.
    int managedInstalledCount() const;
    int managedToolTotal() const;

    // One complete detection pass: every field resolved, in declaration order,
    // by the lookup that suits its tool (ToolFinder). `customPath` is the
    // user's custom tools folder (it replaces "~/.veltor"), `refLibPath` the
    // reference library, where owned installs of some tools may lie.
    // `onStart` is called once, first; `shouldContinue` is polled by every
    // lookup (false leaves every later field absent, except the Picard jar,
    // whose lookup takes no poll); `onLegacyEnumerationEntry` is called per
    // entry of an unmarked tool folder walked. Never fails. Blocks on the file
    // system: run it off the interface thread. The callbacks are called on the
    // calling thread.
    static ToolPaths detected(const std::optional<QString>& customPath = std::nullopt,
                              const std::optional<QString>& refLibPath = std::nullopt,
                              const std::function<bool()>& shouldContinue = {},
                              const std::function<void()>& onStart = {},
                              const std::function<void()>& onLegacyEnumerationEntry = {},
                              const ToolSearchScope& scope = ToolSearchScope::process());
};

} // namespace veltor

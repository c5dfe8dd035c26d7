#pragma once

// A complete managed VEP installation in a tool tree, for the tests that look for it.

#include "Services/ProteinFASTA/VEPManagedTool.h"
#include "Services/Tools/ToolTree.h"

namespace veltor::test {

inline const QByteArray vepReadinessMarker =
    R"({"schemaVersion":1,"owner":"io.kestrix.Veltor","version":"116.2","assembly":"GRCh38",)"
    R"("referenceRelease":"MANE.GRCh38.v1.5","controlProtein":"ENSP00000365198.2","validated":true})";

// Lays out "<toolsRoot>/VEP" and returns the launcher's path.
inline QString layOutVEP(const ToolTree& tree, const QString& toolsRoot)
{
    const QString vep = toolsRoot + QStringLiteral("/VEP/");
    tree.marker(toolsRoot + QStringLiteral("/VEP"), QStringLiteral("vep"));
    tree.write(vep + QStringLiteral(".veltor-vep-ready.json"), vepReadinessMarker);
    tree.executable(vep + QStringLiteral("vep-env/bin/perl"));
    tree.executable(vep + QStringLiteral("vep_gtf_offline.pl"));
    tree.write(vep + VEPManagedTool::nativeDBFileModule(),
               "\x7f"
               "ELF");
    tree.executable(vep + QStringLiteral("vep-env/share/ensembl-vep-116.2-0/vep"));
    tree.link(QStringLiteral("../share/ensembl-vep-116.2-0/vep"), vep + QStringLiteral("vep-env/bin/vep"));
    return tree.executable(vep + QStringLiteral("vep"));
}

} // namespace veltor::test

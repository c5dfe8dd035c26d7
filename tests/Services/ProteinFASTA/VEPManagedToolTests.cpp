#include "Services/ProteinFASTA/VEPManagedTool.h"

#include "VEPInstallLayout.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

TEST(VEPManagedTool, CompleteInstallationGivesItsLauncher)
{
    ToolTree tree;
    const QString launcher = test::layOutVEP(tree, QStringLiteral("tools"));
    EXPECT_EQ(VEPManagedTool::executable(tree.path("tools")), launcher);
}

TEST(VEPManagedTool, EveryPieceIsRequired)
{
    const struct {
        const char* what;
        std::function<void(const ToolTree&)> spoil;
    } cases[] = {
        {"no owner marker", [](const ToolTree& t) { QFile::remove(t.path("tools/VEP/.veltor-tool-owner.json")); }},
        {"readiness not validated",
         [](const ToolTree& t) {
             t.write("tools/VEP/.veltor-vep-ready.json",
                     QByteArray(test::vepReadinessMarker).replace("\"validated\":true", "\"validated\":false"));
         }},
        {"other VEP version",
         [](const ToolTree& t) {
             t.write("tools/VEP/.veltor-vep-ready.json", QByteArray(test::vepReadinessMarker).replace("116.2", "115"));
         }},
        {"adapter not executable", [](const ToolTree& t) { t.chmod("tools/VEP/vep_gtf_offline.pl", 0644); }},
        {"empty DB_File module",
         [](const ToolTree& t) { t.write(QStringLiteral("tools/VEP/") + VEPManagedTool::nativeDBFileModule(), ""); }},
        {"upstream link elsewhere",
         [](const ToolTree& t) {
             QFile::remove(t.path("tools/VEP/vep-env/bin/vep"));
             t.executable("tools/VEP/vep-env/share/other/vep");
             t.link(QStringLiteral("../share/other/vep"), "tools/VEP/vep-env/bin/vep");
         }},
        {"perl linked out of the installation",
         [](const ToolTree& t) {
             QFile::remove(t.path("tools/VEP/vep-env/bin/perl"));
             t.link(QStringLiteral("/usr/bin/perl"), "tools/VEP/vep-env/bin/perl");
         }},
    };
    for (const auto& c : cases) {
        ToolTree tree;
        test::layOutVEP(tree, QStringLiteral("tools"));
        c.spoil(tree);
        EXPECT_FALSE(VEPManagedTool::executable(tree.path("tools"))) << c.what;
    }
}

} // namespace
} // namespace veltor

// Contig names from outside: the output of "bcftools index --stats", VCF
// header text and the contig names of an annotation database (RefSeq
// accessions). The first byte chooses the parser; the rest is the text.
#include "fuzz/FuzzTarget.h"

#include "Services/VariantCalling/PostProcessing/ContigNaming.h"

#include <QStringList>

#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(contig_naming)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const std::optional<bool> style = ContigNaming::styleFromIndexStats(bytes);
        if (style && !bytes.contains('\n') && !bytes.contains('\t') && *style != bytes.startsWith("chr"))
            std::abort(); // a one-field output is its own first name
        break;
    }
    case 1: {
        ContigNaming::styleFromVCFHeader(bytes);
        if (const auto id = ContigNaming::contigHeaderID(bytes)) {
            if (id->isEmpty() || id->contains(u','))
                std::abort(); // an ID is one non-empty field
        }
        break;
    }
    case 2: {
        const QStringList names = QString::fromUtf8(bytes).split(u'\n');
        const ContigNaming::AssemblyEvidence evidence = ContigNaming::assemblyEvidence(names);
        if (evidence.grch37 + evidence.grch38 + evidence.mitochondrion + evidence.other != names.size())
            std::abort(); // every name counted once
        for (const QString& name : names) {
            if (const auto contig = ContigNaming::parseRefSeqAccession(name)) {
                if (contig->index < 0 || contig->index >= ContigNaming::primaryContigCount)
                    std::abort();
                // A recognised accession is exactly the table's.
                const auto assembly = contig->assembly.value_or(ContigNaming::Assembly::grch38);
                if (ContigNaming::refSeqAccession(contig->index, assembly) != name)
                    std::abort();
            }
        }
        break;
    }
    }
    return 0;
}

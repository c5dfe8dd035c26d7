#pragma once

#include <QString>

namespace veltor::test {

// Small checked-in files that tests read (never written to; copy into a TestRoot).
inline QString fixturesDir()
{
    return QStringLiteral(VELTOR_FIXTURES_DIR);
}
// Scripts that stand in for tools this machine cannot install; they speak the
// real tool's documented output format.
inline QString standInsDir()
{
    return QStringLiteral(VELTOR_STAND_INS_DIR);
}
// Where the build puts the executables (Veltor, VeltorProcessSupervisor).
inline QString binDir()
{
    return QStringLiteral(VELTOR_BIN_DIR);
}

} // namespace veltor::test

/*
 * Returns paths that the build defines as macros; each must be a string literal, or this does not
 * compile.
 */
#include "support/TestPaths.h"

namespace TestPaths
{
QString qmlImportDir()
{
    return QStringLiteral(PARVEL_QML_IMPORT_DIR);
}
QString appSourceDir()
{
    return QStringLiteral(PARVEL_APP_SOURCE_DIR);
}
QString fixturesDir()
{
    return QStringLiteral(PARVEL_FIXTURES_DIR);
}
QString l10nFamiliesDir()
{
    return QStringLiteral(PARVEL_L10N_FAMILIES_DIR);
}
QString binaryDir()
{
    return QStringLiteral(PARVEL_BINARY_DIR);
}
QString hostExecutable()
{
    // Adjacent literals join: "/b" gives "/b/bin/parvel".
    return QStringLiteral(PARVEL_BINARY_DIR "/bin/parvel");
}
} // namespace TestPaths

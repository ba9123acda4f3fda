#pragma once

#include <QString>

// Folders of the checkout and the build that tests read from. Only TestPaths.cpp
// knows the absolute paths, so every other test file compiles to the same
// object in any clone (and hits the compiler cache).
namespace TestPaths
{
QString qmlImportDir();    // the build tree's QML module folder
QString appSourceDir();    // app/ of the checkout
QString fixturesDir();     // tests/fixtures/ of the checkout
QString l10nFamiliesDir(); // tests/l10n/families/: the catalogue families' keys and quoted texts
QString binaryDir();       // the build folder
QString hostExecutable();  // the built parvel program
} // namespace TestPaths

#include "utils/BundledGoogleFonts.h"

#include "utils/DebugPrint.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

namespace BundledGoogleFonts
{
namespace
{

bool g_fetchingDisabled = false;

bool haveFontDatabase()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// Says once per family that it cannot be used, in the words the font error
// classifier knows.
void reportMissingBundledFamily(const QString &family)
{
    static QSet<QString> reported;
    if (reported.contains(family)) return;
    reported.insert(family);
    debugPrint(QStringLiteral("⚠️ [font] ") + family +
               QStringLiteral(": font is missing from the bundled files and runtime fetching is off"));
}

} // namespace

const QStringList &families()
{
    static const QStringList list{QStringLiteral("Inter"),         QStringLiteral("Poppins"),
                                  QStringLiteral("Sora"),          QStringLiteral("Manrope"),
                                  QStringLiteral("IBM Plex Sans"), QStringLiteral("Space Grotesk"),
                                  QStringLiteral("Fira Sans"),     QStringLiteral("Merriweather")};
    return list;
}

bool contains(const QString &family)
{
    return !family.isEmpty() && families().contains(family);
}

const QStringList &loadBundledFonts()
{
    static QStringList loaded;
    static bool done = false;
    if (done || !haveFontDatabase()) return loaded;
    done = true;
    const QDir folder(QStringLiteral(":/parvel/fonts"));
    for (const QString &file : folder.entryList(QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            debugPrint(QStringLiteral("⚠️ [font] could not load font ") + file);
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!loaded.contains(family)) loaded.append(family);
        }
    }
    // Emoji and CJK text fall back to the system's Noto fonts instead of boxes.
    for (const QString &family : std::as_const(loaded))
        QFont::insertSubstitutions(family, fallbackFamilies());
    QFont::insertSubstitutions(QStringLiteral("Inter"), fallbackFamilies());
    return loaded;
}

const QStringList &fallbackFamilies()
{
    static const QStringList list{QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans CJK SC"),
                                  QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans CJK JP")};
    return list;
}

QString familyOrEmpty(const QString &family)
{
    if (!contains(family) || !haveFontDatabase()) return QString();
    if (loadBundledFonts().contains(family)) return family;
    if (!g_fetchingDisabled && QFontDatabase::hasFamily(family)) return family;
    if (g_fetchingDisabled) reportMissingBundledFamily(family);
    return QString();
}

QFont styleOrFallback(const QString &family, QFont font)
{
    const QString usable = familyOrEmpty(family);
    if (!usable.isEmpty()) font.setFamilies({usable});
    return font;
}

QString defaultUiFamily()
{
    return familyOrEmpty(QStringLiteral("Inter"));
}

void disableRuntimeFetching()
{
    g_fetchingDisabled = true;
    loadBundledFonts();
}

bool runtimeFetchingDisabled()
{
    return g_fetchingDisabled;
}

} // namespace BundledGoogleFonts

#include "utils/BundledGoogleFonts.h"

#include "utils/DebugPrint.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QResource>
#include <QSet>

#include <algorithm>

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

namespace
{
// How a family's shipped files begin: "IBM Plex Sans" -> "IBMPlexSans-".
QString filePrefix(const QString &family)
{
    return QString(family).remove(QLatin1Char(' ')) + QLatin1Char('-');
}

// The shipped font files' names, in name order. Read from the resource tree
// alone: listing the folder through QDir opens every entry, which reads the
// size stored at the start of each file's data and so maps 64 KiB of every
// font into memory (about 0.6 MB at start).
const QStringList &shippedFiles()
{
    struct Folder : QResource {
        using QResource::children;
        using QResource::QResource;
    };
    static const QStringList files = [] {
        QStringList names = Folder(QStringLiteral(":/parvel/fonts")).children();
        names.sort();
        return names;
    }();
    return files;
}
} // namespace

const QStringList &shippedFamilies()
{
    static const QStringList shipped = [] {
        const QStringList &files = shippedFiles();
        QStringList out;
        for (const QString &family : families()) {
            const QString prefix = filePrefix(family);
            if (std::any_of(files.begin(), files.end(), [&](const QString &f) { return f.startsWith(prefix); }))
                out.append(family);
        }
        return out;
    }();
    return shipped;
}

bool contains(const QString &family)
{
    return !family.isEmpty() && families().contains(family);
}

namespace
{
QStringList &loadedFamilies()
{
    static QStringList loaded;
    return loaded;
}

void markLoaded(const QString &family)
{
    if (loadedFamilies().contains(family)) return;
    loadedFamilies().append(family);
    // Emoji and CJK text fall back to the system's Noto fonts instead of boxes.
    QFont::insertSubstitutions(family, fallbackFamilies());
}

// The family a shipped file ("IBMPlexSans-Bold.ttf") belongs to, or empty.
QString familyOfFile(const QString &file)
{
    for (const QString &family : families())
        if (file.startsWith(filePrefix(family))) return family;
    return QString();
}

// True when the machine's own fonts hold the family, asked once per family
// before any of its shipped files are registered. Those system copies are the
// ones drawn even when ours are registered too, so registering ours then only
// read every file into memory (about 2 MB for the three families at start).
bool systemHasFamily(const QString &family)
{
    static QHash<QString, bool> known;
    const auto it = known.constFind(family);
    if (it != known.constEnd()) return *it;
    const bool has = QFontDatabase::hasFamily(family);
    known.insert(family, has);
    return has;
}

// Registers the shipped files whose names start with `prefix` ("Inter-"), each
// file once; every file when the prefix is empty.
void registerFiles(const QString &prefix)
{
    static QSet<QString> registered;
    const QDir folder(QStringLiteral(":/parvel/fonts"));
    for (const QString &file : shippedFiles()) {
        if (!file.startsWith(prefix) || registered.contains(file)) continue;
        registered.insert(file);
        const QString family = familyOfFile(file);
        if (!family.isEmpty() && systemHasFamily(family)) {
            markLoaded(family);
            continue;
        }
        // Registered by file name, a resource font is read into memory once for
        // the database and again for every thread that draws with it. The
        // files are stored uncompressed, so the database takes them in place.
        const QResource resource(folder.filePath(file));
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()))
                : resource.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        if (id < 0) {
            debugPrint(QStringLiteral("⚠️ [font] could not load font ") + file);
            continue;
        }
        for (const QString &registeredFamily : QFontDatabase::applicationFontFamilies(id))
            markLoaded(registeredFamily);
    }
}
} // namespace

const QStringList &loadBundledFonts()
{
    static bool done = false;
    if (done || !haveFontDatabase()) return loadedFamilies();
    done = true;
    registerFiles(QString());
    QFont::insertSubstitutions(QStringLiteral("Inter"), fallbackFamilies());
    return loadedFamilies();
}

// A start needs only the theme's family: the files of the other families are
// read when a theme asks for them.
bool loadBundledFamily(const QString &family)
{
    if (!haveFontDatabase()) return false;
    if (!loadedFamilies().contains(family)) registerFiles(filePrefix(family));
    return loadedFamilies().contains(family);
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
    if (loadBundledFamily(family)) return family;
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
    // Adding a font to the database while text items are laid out or drawn
    // (the theme editor asked for every family as it opened) is not safe:
    // every shipped file is registered now, before the interface starts.
    loadBundledFonts();
}

bool runtimeFetchingDisabled()
{
    return g_fetchingDisabled;
}

} // namespace BundledGoogleFonts

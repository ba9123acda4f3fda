#include "utils/BundledGoogleFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace BundledGoogleFonts
{
namespace
{
bool g_disabled = false;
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

QString familyOrEmpty(const QString &family)
{
    if (!contains(family) || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return QString();
    return QFontDatabase::hasFamily(family) ? family : QString();
}

QString defaultUiFamily()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return QString();
    static const QString family =
        QFontDatabase::hasFamily(QStringLiteral("Inter")) ? QStringLiteral("Inter") : QString();
    return family;
}

void disableRuntimeFetching()
{
    g_disabled = true;
}

bool runtimeFetchingDisabled()
{
    return g_disabled;
}

} // namespace BundledGoogleFonts

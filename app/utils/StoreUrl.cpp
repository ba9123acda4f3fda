/*
 * Lets a link through to the browser only if it is a well-formed https URL with a host and no user
 * name or password.
 */
#include "utils/StoreUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace StoreUrl
{

bool isOpenable(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

bool openIfSafe(const QString &url)
{
    if (!isOpenable(url)) return false;
    // Trimmed and parsed just as in isOpenable, so the URL opened is the one checked.
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

} // namespace StoreUrl

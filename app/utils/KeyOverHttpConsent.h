#pragma once

#include <QString>
#include <QUrl>

// An API key goes over plain http only to an address the user typed: to a host a
// network scan found, it waits for the user's explicit consent (https needs none).
namespace KeyOverHttpConsent
{
inline bool needed(const QString &url, const QString &key, bool addressFromScan, bool consentGiven)
{
    if (key.isEmpty() || !addressFromScan || consentGiven) return false;
    return QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}
} // namespace KeyOverHttpConsent

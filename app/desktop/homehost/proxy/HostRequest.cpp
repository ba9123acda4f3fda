/*
 * Scans the header list in order, so the first matching entry wins.
 */
#include "desktop/homehost/proxy/HostRequest.h"

QString HostRequestMessage::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

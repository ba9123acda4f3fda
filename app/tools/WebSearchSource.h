#pragma once

#include <QString>

// One web page a reply drew on, as found in a stored search result.
struct WebSearchSource {
    QString title;
    QString url;
    QString snippet;
    QString domain;   // lower-case host without a leading "www."
    QString siteName; // short capitalised name made from the domain

    // Icon addresses on the two public favicon services.
    QString faviconUrl() const;
    QString googleFaviconUrl() const;
    // The letter shown when no icon loads: first character of the site name, or "?".
    QString letter() const;

    bool operator==(const WebSearchSource &) const = default;
};

#pragma once

#include <QString>

// Store and update links come from cloud documents; only https links are opened.
namespace StoreUrl
{
bool isOpenable(const QString &url);
// Opens the link in the browser when it is openable; false otherwise.
bool openIfSafe(const QString &url);
} // namespace StoreUrl

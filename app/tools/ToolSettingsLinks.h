#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Outside addresses of the tool settings (build settings) and the one way the
// page opens a link in the system browser, which tests replace.
namespace ToolSettingsLinks
{

// The HTTPS base of the outside host whose documentation MCP servers the
// examples dialog offers (CMake: PARVEL_MCP_EXAMPLES_BASE_URL).
QString mcpExamplesBaseUrl();
// The public directory of SearXNG instances (CMake: PARVEL_SEARXNG_DIRECTORY_URL).
QString searxngDirectoryUrl();
// The host name of an address, shown as a link's label.
QString hostOf(const QString &url);

// The server dialog's example: a public model hub's MCP endpoint and its token form.
QString exampleEndpointUrl();
QString exampleTokenPrefix();

// Opens `url` in the system browser; false when it could not be opened.
bool open(const QUrl &url);
// Tests see the links here instead of a browser; an empty function restores the browser.
void setOpenerForTests(std::function<bool(const QUrl &)> opener);

} // namespace ToolSettingsLinks

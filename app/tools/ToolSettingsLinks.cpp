/*
 * Supplies the outside addresses the settings page shows, two of which a build can override by
 * macro, and sends link opening through one replaceable function that falls back to the system
 * browser.
 */
#include "tools/ToolSettingsLinks.h"

#include <QDesktopServices>

#ifndef PARVEL_MCP_EXAMPLES_BASE_URL
#define PARVEL_MCP_EXAMPLES_BASE_URL "https://gitmcp.io"
#endif
#ifndef PARVEL_SEARXNG_DIRECTORY_URL
#define PARVEL_SEARXNG_DIRECTORY_URL "https://searx.space"
#endif

namespace ToolSettingsLinks
{

namespace
{
std::function<bool(const QUrl &)> &testOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}
} // namespace

QString mcpExamplesBaseUrl()
{
    return QStringLiteral(PARVEL_MCP_EXAMPLES_BASE_URL);
}

QString searxngDirectoryUrl()
{
    return QStringLiteral(PARVEL_SEARXNG_DIRECTORY_URL);
}

QString hostOf(const QString &url)
{
    // Text in which QUrl finds no host, such as "abc", comes back unchanged, so the label is blank
    // only when the input is.
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

QString exampleEndpointUrl()
{
    return QStringLiteral("https://huggingface.co/mcp");
}

QString exampleTokenPrefix()
{
    return QStringLiteral("hf_");
}

bool open(const QUrl &url)
{
    if (testOpener()) return testOpener()(url);
    return QDesktopServices::openUrl(url);
}

void setOpenerForTests(std::function<bool(const QUrl &)> opener)
{
    testOpener() = std::move(opener);
}

} // namespace ToolSettingsLinks

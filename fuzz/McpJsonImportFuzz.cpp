// Pasted "mcp.json" text for the tool settings' import. Never throws; an
// import either names why it is refused or gives servers, and no server keeps
// a "${NAME}" placeholder in a header, where it would go out as a credential.

#include "support/FuzzSupport.h"
#include "utils/McpJsonImport.h"

#include <QRegularExpression>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const McpJsonParseResult result = McpJsonImport::parseMcpJson(Fuzz::text(data, size));
    if (result.error) {
        if (result.error->isEmpty() || !result.servers.isEmpty()) std::abort();
        return 0;
    }
    static const QRegularExpression reference(QStringLiteral("\\$\\{[^}]*\\}"));
    for (const ParsedMcpServer &server : result.servers) {
        if (!server.headers) continue;
        for (const auto &[name, value] : *server.headers)
            if (value.contains(reference)) std::abort();
    }
    return 0;
}

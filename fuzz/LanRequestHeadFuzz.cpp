// A request head as a phone (or anyone on the network) sends it to the LAN
// server: the strict head reader, then the proxy's request built from what it
// accepted. Accepted heads keep their promises: a known framing, no line
// break or control character in the target, and a request whose path starts
// with "/".

#include "desktop/homehost/lan/DesktopLanServer.h"
#include "services/httpserver/Http1RequestHead.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Http1RequestHead::ParseResult parsed = Http1RequestHead::parse(input);
    if (!parsed.head) {
        if (parsed.status != 400 && parsed.status != 431 && parsed.status != 501 && parsed.status != 505) std::abort();
        return 0;
    }
    const Http1RequestHead &head = *parsed.head;
    if (head.chunked && head.contentLength) std::abort();
    if (head.contentLength && *head.contentLength < 0) std::abort();
    if (head.headers.size() > Http1RequestHead::kMaxHeaders) std::abort();
    for (const char c : head.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
    for (const auto &[name, value] : head.headers)
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) std::abort();
    const HostRequestMessage request = DesktopLanServer::lanRequest(input.left(64), head, QStringLiteral("lan-1"));
    if (!request.path.startsWith(QLatin1Char('/'))) std::abort();
    return 0;
}

// The PROXY protocol header a balancer sends before its client's bytes, as
// the cloud host's door reads it: a bounded number of bytes, never past the
// header, and a complete header names a client the door can use.

#include "services/httpserver/ProxyHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const ProxyHeader::Result whole = ProxyHeader::parse(input);
    if (whole.status == ProxyHeader::Result::Status::complete) {
        if (whole.length <= 0 || whole.length > input.size() || whole.length > ProxyHeader::kMaxBytes) std::abort();
        if (whole.client && whole.client->isNull()) std::abort();
    }
    // Read as the door reads a socket: only what it asks for, a step at a time.
    QByteArray read;
    for (qsizetype wanted = ProxyHeader::bytesWanted(read); wanted > 0; wanted = ProxyHeader::bytesWanted(read)) {
        if (read.size() + wanted > ProxyHeader::kMaxBytes) std::abort();
        if (read.size() >= input.size()) return 0;
        read += input.mid(read.size(), wanted);
    }
    const ProxyHeader::Result stepped = ProxyHeader::parse(read);
    if (stepped.status != whole.status) std::abort();
    if (stepped.status == ProxyHeader::Result::Status::complete && stepped.length != read.size()) std::abort();
    return 0;
}

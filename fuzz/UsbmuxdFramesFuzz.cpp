// What usbmuxd (or whatever answers on its socket) sends the host, read by
// read: 16-byte headers and XML property lists. Whatever the bytes, the
// reader keeps its promises: the same bytes in other reads give the same
// messages and errors, and a list costs what its text costs however deep it
// nests.

#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "support/FuzzSupport.h"

#include <cstdlib>

namespace
{

struct FuzzUsbmuxdReading {
    QList<QVariantMap> messages;
    QStringList errors;
};

FuzzUsbmuxdReading fuzzUsbmuxdRead(const QList<QByteArrayView> &reads)
{
    UsbmuxdFramer framer(nullptr);
    FuzzUsbmuxdReading out;
    QObject::connect(&framer, &UsbmuxdFramer::message, [&out](const QVariantMap &m) { out.messages.append(m); });
    QObject::connect(&framer, &UsbmuxdFramer::error, [&out](const QString &e) { out.errors.append(e); });
    for (const QByteArrayView read : reads)
        framer.feed(read.toByteArray());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    const QList<QByteArrayView> reads = Fuzz::networkReads(data, size);
    const FuzzUsbmuxdReading split = fuzzUsbmuxdRead(reads);
    const FuzzUsbmuxdReading whole = fuzzUsbmuxdRead({Fuzz::bytes(data + 1, size - 1)});
    if (split.messages != whole.messages || split.errors != whole.errors) std::abort();
    // The list reader on the bytes as one text, frames or not.
    (void)UsbmuxdClient::readPlist(Fuzz::text(data + 1, size - 1));
    return 0;
}

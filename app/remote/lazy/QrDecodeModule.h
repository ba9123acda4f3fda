#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The zxing-cpp side of QrCodeScanner::decodeQr, in the module libparvel-qr.so
// so that only a process that scans a code maps zxing-cpp.
class QrDecodeModule
{
public:
    // The module's file (libparvel-qr.so) and its entry,
    // extern "C" const QrDecodeModule *parvelQrDecodeModule();
    static constexpr char kModuleName[] = "parvel-qr";
    static constexpr char kModuleEntry[] = "parvelQrDecodeModule";

    // The text of the QR code in a Format_Grayscale8 picture, if one is found.
    virtual std::optional<QString> decode(const QImage &grey) const = 0;

protected:
    ~QrDecodeModule() = default;
};

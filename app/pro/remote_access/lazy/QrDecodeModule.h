#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The zxing-cpp side of QrCodeScanner::decodeQr, in the module libparvel-qr.so
// so that only a process that scans a code maps zxing-cpp.
class QrDecodeModule
{
public:
    // The text of the QR code in a Format_Grayscale8 picture, if one is found.
    virtual std::optional<QString> decode(const QImage &grey) const = 0;

protected:
    ~QrDecodeModule() = default;
};

namespace QrDecodeModuleFile
{
inline constexpr char kName[] = "parvel-qr";
// extern "C" const QrDecodeModule *parvelQrDecodeModule();
inline constexpr char kEntry[] = "parvelQrDecodeModule";
} // namespace QrDecodeModuleFile

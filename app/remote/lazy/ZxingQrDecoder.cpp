/*
 * Reads QR text from a greyscale picture with zxing-cpp and offers the decoder through one C entry
 * function, so callers need just the QrDecodeModule interface.
 */
#include "remote/lazy/QrDecodeModule.h"
#include "utils/ModuleEntry.h"

#include <ZXing/ReadBarcode.h>

namespace
{

class ZxingQrDecoder final : public QrDecodeModule
{
public:
    std::optional<QString> decode(const QImage &grey) const override
    {
        // The view borrows the pixels of grey. The row stride is passed because QImage may pad
        // rows: 101 grey pixels usually take 104 bytes.
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                    int(grey.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) return std::nullopt;
        const ZXing::ByteArray &bytes = result.bytes();
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const QrDecodeModule *parvelQrDecodeModule()
{
    // One object serves every call; the caller borrows the pointer and must not delete it.
    static const ZxingQrDecoder decoder;
    return &decoder;
}

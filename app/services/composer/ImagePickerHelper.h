#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// An image staged for sending, turned into what the model receives.
struct ImageDataUrlResult {
    QString dataUrl{};
    QString error{}; // a sentence naming the file when it could not be read
};

// Images the user brings in: private copies under the documents folder's
// "images" folder, stored paths turned back into files, and the data URLs a
// staged image is sent as. Static; the documents folder is cached once.
class ImagePickerHelper
{
public:
    ImagePickerHelper() = delete;

    // Staged images above this are refused: they are read whole and base64-encoded.
    static constexpr qint64 kMaxImageBytes = 50LL * 1024 * 1024;

    // The extensions offered when picking images from files, in order.
    static const QStringList &imageExtensions();
    // Whether a path's extension marks an image the composer stages as one.
    static bool isStageableImagePath(const QString &path);

    // Copies into "<documents>/images/<ms><ext>" (".jpg" without an extension;
    // a counter when the name is taken) and gives the relative path, or none.
    static std::optional<QString> copyToPermanentLocation(const QString &sourcePath);
    // The same, as the copy's absolute path.
    static std::optional<QString> _copyToPermanentLocation(const QString &sourcePath);
    // Writes a pasted image as a PNG into the images folder; its absolute path.
    static std::optional<QString> savePastedImage(const QImage &image);

    static void cacheDocsDir();
    // A stored path as a file inside the documents folder, or none. Stored
    // paths come from sync and imports, so anything that leads outside the
    // documents folder (absolute elsewhere, "..", a link out) is refused.
    static std::optional<QString> resolveImagePathSync(const QString &storedPath);
    static std::optional<QString> resolveImagePath(const QString &storedPath);
    // An absolute path holding "/Documents/" becomes the part after it.
    static QString toRelativePath(const QString &path);

    // The data URL a staged image is sent as. PNG, JPEG, GIF and WebP keep
    // their bytes with the type their content shows (not their extension);
    // other formats are re-encoded as JPEG, transparency flattened onto white.
    // Blocking; run it off the UI thread.
    static ImageDataUrlResult toDataUrl(const QString &path);
    // Whether the file decodes as an image (its content, whatever its name).
    static bool isReadableImage(const QString &path);

private:
    static std::optional<QString> resolveWithin(const QString &documentsDir, const QString &storedPath);
};

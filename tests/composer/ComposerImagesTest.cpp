/*
 * Checks how images are read, converted, copied and looked up before they are sent with a chat
 * message. A fixture gives each test a fresh temporary folder with the app's storage root inside
 * it, and its helpers build images in memory, write them as files and decode the data URLs that
 * come back. The tests judge results by decoded pixels, sizes and bytes, so a wrong label or a
 * lost background shows up. The later ones cover stored paths and the copies placed in the images
 * folder.
 */
#include "composer/ComposerTestFiles.h"
#include "services/composer/ChatImageCompress.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace
{

class ComposerImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fatal, because the paths below are all built from this folder.
        ASSERT_TRUE(dir.isValid());
        // The app root is a subfolder, so files written straight into `dir` lie outside it and can
        // stand for files the app must not reach.
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        // Called after the root is switched, so that it works from the temporary root.
        ImagePickerHelper::cacheDocsDir();
    }
    // The root is static state that outlives the fixture, so it is replaced before `dir` is
    // destroyed and its folder deleted.
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // Encodes in memory through one of Qt's image writers. A format without a writer leaves the
    // result empty, so the TIFF case needs Qt's TIFF plugin.
    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    static QImage transparent(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha, so merely dropping the alpha would turn these
        // pixels black. That is what the lightness checks catch.
        image.fill(Qt::transparent);
        return image;
    }
    static QImage decodedDataUrl(const QString &url)
    {
        // Skips everything up to the first comma and decodes the rest. A payload that is no image
        // gives a null QImage, whose size matches none of the expected ones.
        return QImage::fromData(QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1()));
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(ComposerTestFiles::write(path, bytes));
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ComposerImagesTest, DataUrlsTakeTheTypeOfTheContent)
{
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray png = encoded(red, "PNG");
    const struct {
        QString name;
        QByteArray bytes;
        QString prefix;
    } cases[] = {
        {QStringLiteral("photo.PNG"), png, QStringLiteral("data:image/png;base64,")},
        // A PNG named .jpg keeps its bytes and is sent as what it is.
        {QStringLiteral("renamed.jpg"), png, QStringLiteral("data:image/png;base64,")},
        {QStringLiteral("shot.jpeg"), encoded(red, "JPEG"), QStringLiteral("data:image/jpeg;base64,")},
        // A BMP is no JPEG: it is re-encoded rather than mislabelled.
        {QStringLiteral("old.bmp"), encoded(red, "BMP"), QStringLiteral("data:image/jpeg;base64,")},
    };
    for (const auto &c : cases) {
        const ImageDataUrlResult result = ImagePickerHelper::toDataUrl(file(c.name, c.bytes));
        EXPECT_TRUE(result.error.isEmpty()) << c.name.toStdString();
        EXPECT_TRUE(result.dataUrl.startsWith(c.prefix)) << c.name.toStdString();
        EXPECT_EQ(decodedDataUrl(result.dataUrl).size(), QSize(4, 3)) << c.name.toStdString();
    }
    // The loop compares only type and size; here the whole payload must equal the file's bytes,
    // which a re-encoded image could fail.
    EXPECT_EQ(ImagePickerHelper::toDataUrl(file("renamed.jpg", png)).dataUrl,
              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));

    // Errors name the file without its folder, and unreadable content is told apart from a missing
    // file.
    EXPECT_EQ(ImagePickerHelper::toDataUrl(file("notes.png", "just text")).error,
              QStringLiteral("“notes.png” is not an image this app can read."));
    EXPECT_EQ(ImagePickerHelper::toDataUrl(dir.filePath("gone.png")).error,
              QStringLiteral("“gone.png” is gone. It may have been moved or deleted."));
    // Content decides, not the extension: text named .png is refused, a PNG named .gif is
    // accepted.
    EXPECT_FALSE(ImagePickerHelper::isReadableImage(file("fake.png", "just text")));
    EXPECT_TRUE(ImagePickerHelper::isReadableImage(file("real.gif", png)));
}

TEST_F(ComposerImagesTest, TransparencyIsFlattenedOntoWhiteBeforeJpeg)
{
    const QImage flat = ChatImageCompress::flattenOntoWhite(transparent(2, 2));
    EXPECT_FALSE(flat.hasAlphaChannel());
    EXPECT_EQ(flat.pixelColor(0, 0), QColor(Qt::white));

    // A transparent image above the physical batch is shrunk to JPEG: white, not black.
    const QString url = QStringLiteral("data:image/png;base64,") +
                        QString::fromLatin1(encoded(transparent(1200, 800), "PNG").toBase64());
    // 1200 × 800 is 960000 pixels, above the 645120 used for the expected width in the quality
    // test below, so the image really is shrunk.
    const std::optional<QStringList> shrunk = ChatImageCompress::shrinkUrlsToPhysicalBatch({url});
    ASSERT_TRUE(shrunk);
    const QImage out = decodedDataUrl(shrunk->first());
    ASSERT_FALSE(out.isNull());
    // A little below 255, since JPEG is lossy and white may not come back exact.
    EXPECT_GT(out.pixelColor(out.width() / 2, out.height() / 2).lightness(), 245);

    // A transparent TIFF staged for sending is re-encoded and flattened as well.
    const ImageDataUrlResult tiff =
        ImagePickerHelper::toDataUrl(file("clear.tiff", encoded(transparent(3, 3), "TIFF")));
    ASSERT_TRUE(tiff.error.isEmpty()) << tiff.error.toStdString();
    EXPECT_TRUE(tiff.dataUrl.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    EXPECT_GT(decodedDataUrl(tiff.dataUrl).pixelColor(1, 1).lightness(), 245);
}

// The first (DC) entry of a JPEG's first quantisation table: libjpeg scales
// the standard table by quality, so quality 70 gives 10 and 85 gives 5.
int firstQuantisationStep(const QByteArray &jpeg)
{
    // After the two marker bytes come two length bytes and one for precision and table number, so
    // the first entry sits at offset 5. A missing marker or a cut-off table gives -1, which no
    // real step equals.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    if (at < 0 || at + 5 >= jpeg.size()) return -1;
    // Read as unsigned, or a step above 127 could come out negative.
    return static_cast<unsigned char>(jpeg.at(at + 5));
}

TEST_F(ComposerImagesTest, AnImageShrunkForTheBatchIsJpegAtQuality70)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString url =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(encoded(photo, "PNG").toBase64());
    const std::optional<QStringList> shrunk = ChatImageCompress::shrinkUrlsToPhysicalBatch({url});
    ASSERT_TRUE(shrunk);
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    ASSERT_TRUE(shrunk->first().startsWith(prefix));
    const QByteArray jpeg = QByteArray::fromBase64(shrunk->first().mid(prefix.size()).toLatin1());
    // Our reading of the tables, checked on JPEGs of known quality first.
    QImage probe(16, 16, QImage::Format_RGB32);
    probe.fill(Qt::gray);
    // The standard first entry is 16, and from quality 50 up the scale is 200 − 2 × quality
    // percent: 16 × 60% = 9.6 gives 10, 16 × 30% = 4.8 gives 5.
    for (const auto &[quality, step] : {std::pair{70, 10}, std::pair{85, 5}}) {
        QByteArray known;
        QBuffer buffer(&known);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(probe.save(&buffer, "JPEG", quality));
        ASSERT_EQ(firstQuantisationStep(known), step) << "quality " << quality;
    }
    EXPECT_EQ(firstQuantisationStep(jpeg), 10);
    // The root is about 0.5797, so the width is 927.45 before rounding down; rounding up would
    // give 928.
    EXPECT_EQ(decodedDataUrl(shrunk->first()).width(), 927); // floor(1600 × √(645120 / 1920000))
}

TEST_F(ComposerImagesTest, StoredPathsResolveOnlyInsideTheDocumentsFolder)
{
    const QString docs = AppPaths::documentsDir();
    QDir().mkpath(docs + QStringLiteral("/images"));
    ASSERT_TRUE(ComposerTestFiles::write(docs + QStringLiteral("/images/1.jpg"), "x"));
    const QString outside = file("secret.txt", "s");
    ASSERT_TRUE(QFile::link(outside, docs + QStringLiteral("/images/link.jpg")));

    // Canonical, because the temporary folder may itself be reached through a symlink, which would
    // make equal files compare unequal.
    const QString inside = QFileInfo(docs + QStringLiteral("/images/1.jpg")).canonicalFilePath();
    // The refused paths cover a missing file, an absolute path elsewhere, climbing with "..",
    // climbing after a Documents part that would be re-rooted, a link inside the folder whose
    // target is outside, a folder and an empty path.
    const struct {
        QString stored;
        std::optional<QString> resolved;
    } cases[] = {
        {QStringLiteral("images/1.jpg"), inside},
        {docs + QStringLiteral("/images/1.jpg"), inside},
        // An older container's absolute path is re-rooted under ours.
        {QStringLiteral("/Users/old/Library/Containers/x/Data/Documents/images/1.jpg"), inside},
        {QStringLiteral("images/missing.jpg"), std::nullopt},
        {outside, std::nullopt},
        {QStringLiteral("../secret.txt"), std::nullopt},
        {QStringLiteral("images/../../../secret.txt"), std::nullopt},
        {QStringLiteral("/elsewhere/Documents/../../") + outside, std::nullopt},
        {QStringLiteral("images/link.jpg"), std::nullopt},
        {QStringLiteral("images"), std::nullopt},
        {QString(), std::nullopt},
    };
    // Both lookups must give the same answer for each path.
    for (const auto &c : cases) {
        EXPECT_EQ(ImagePickerHelper::resolveImagePathSync(c.stored), c.resolved) << c.stored.toStdString();
        EXPECT_EQ(ImagePickerHelper::resolveImagePath(c.stored), c.resolved) << c.stored.toStdString();
    }
    // Works on the path's text, as neither file is created here; a path with no Documents part
    // comes back unchanged.
    EXPECT_EQ(ImagePickerHelper::toRelativePath(QStringLiteral("/Users/old/Documents/images/1.jpg")),
              QStringLiteral("images/1.jpg"));
    EXPECT_EQ(ImagePickerHelper::toRelativePath(QStringLiteral("/tmp/a.jpg")), QStringLiteral("/tmp/a.jpg"));
}

TEST_F(ComposerImagesTest, CopiesKeepTheExtensionAndNeverCollide)
{
    const QString upper = file("a.PNG", "1");
    const QString bare = file("noext", "2");
    const std::optional<QString> first = ImagePickerHelper::copyToPermanentLocation(upper);
    // The same source again must get a new name, or the second copy would replace the first.
    const std::optional<QString> second = ImagePickerHelper::copyToPermanentLocation(upper);
    const std::optional<QString> third = ImagePickerHelper::copyToPermanentLocation(bare);
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->startsWith(QStringLiteral("images/")) && first->endsWith(QStringLiteral(".PNG")));
    EXPECT_NE(*first, *second);
    // A source without an extension is stored as .jpg, while .PNG above keeps its case.
    EXPECT_TRUE(third->endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(ImagePickerHelper::resolveImagePathSync(*second));
    EXPECT_FALSE(ImagePickerHelper::copyToPermanentLocation(dir.filePath("missing.png")));

    QImage pasted(5, 5, QImage::Format_RGB32);
    pasted.fill(Qt::blue);
    const std::optional<QString> saved = ImagePickerHelper::savePastedImage(pasted);
    ASSERT_TRUE(saved);
    // Opened directly, so the returned path must be usable as it stands, unlike the relative ones
    // from copying, which go through the lookup.
    EXPECT_EQ(QImage(*saved).size(), QSize(5, 5));
}

} // namespace

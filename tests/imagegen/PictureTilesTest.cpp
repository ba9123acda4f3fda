#include "services/storage/PictureTiles.h"
#include "screens/chat/PictureTileProvider.h"
#include "services/storage/AppPaths.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace
{

class PictureTilesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path() + u"/app"_s);
    }
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // A picture whose left half is red and right half blue, so a scaled copy can be told apart.
    QString writePicture(const QString &name, int width, int height, const char *format = "PNG")
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QStringList keptTiles() const
    {
        QStringList files;
        QDirIterator it(PictureTiles::folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }
};

// Every picture element under `item` as drawn (list rows are not QObject children).
void collectTilePictures(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item) return;
    if (item->objectName() == u"generatedPicture"_s) out.append(item);
    for (QQuickItem *child : item->childItems())
        collectTilePictures(child, out);
}

} // namespace

TEST(PictureTileSize, CoversTheBoxWithTheAspectKept)
{
    struct Case {
        QSize full, box, expected;
    } cases[] = {
        {{2048, 2048}, {200, 200}, {200, 200}},
        {{2048, 1024}, {200, 200}, {400, 200}}, // wide: the height fills, the sides are cropped
        {{1024, 2048}, {300, 300}, {300, 600}},
        {{150, 100}, {200, 200}, {150, 100}}, // never enlarged
        {{1000, 10}, {200, 200}, {1000, 10}}, // would need enlarging to cover: kept whole
        {{2048, 2048}, {200, 0}, {200, 200}}, // one side given
        {{2048, 2048}, {}, {2048, 2048}},     // none given: full size
        {{}, {200, 200}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureTiles::coverSize(c.full, c.box), c.expected) << c.full.width() << "x" << c.full.height();
}

// The first showing decodes the file and keeps the tile; the next one reads the
// tile (the same picture) without decoding the file.
TEST_F(PictureTilesTest, KeepsATileAndReadsItTheNextTime)
{
    const QString path = writePicture(u"m1_0.png"_s, 1600, 800);
    QString error;
    const QImage first = PictureTiles::load(path, QSize(200, 200), &error);
    ASSERT_FALSE(first.isNull()) << error.toStdString();
    EXPECT_EQ(first.size(), QSize(400, 200));
    EXPECT_EQ(QColor(first.pixel(50, 100)), QColor(Qt::red));
    EXPECT_EQ(QColor(first.pixel(350, 100)), QColor(Qt::blue));
    ASSERT_EQ(keptTiles().size(), 1);

    // The kept tile is what is read now: a marked tile shows through.
    const QString tile = keptTiles().first();
    QImage marked = first.copy();
    marked.fill(Qt::green);
    ASSERT_TRUE(marked.save(tile, "PNG"));
    const QImage second = PictureTiles::load(path, QSize(200, 200));
    EXPECT_EQ(second.size(), QSize(400, 200));
    EXPECT_EQ(QColor(second.pixel(50, 100)), QColor(Qt::green));

    // Another size is another tile.
    EXPECT_EQ(PictureTiles::load(path, QSize(300, 300)).size(), QSize(600, 300));
    EXPECT_EQ(keptTiles().size(), 2);
}

// A picture written again under the same path is decoded afresh; a damaged tile
// is made again; deleting the picture's tiles leaves the others.
TEST_F(PictureTilesTest, AFileWrittenAgainOrADamagedTileIsDecodedAfresh)
{
    const QString path = writePicture(u"m1_0.png"_s, 1000, 1000);
    ASSERT_FALSE(PictureTiles::load(path, QSize(200, 200)).isNull());
    QFile::remove(path);
    {
        QImage image(1200, 1000, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        ASSERT_TRUE(image.save(path, "PNG"));
        // Written later, as a regenerated picture is.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    const QImage again = PictureTiles::load(path, QSize(200, 200));
    EXPECT_EQ(again.size(), QSize(240, 200));
    EXPECT_EQ(QColor(again.pixel(10, 10)), QColor(Qt::yellow));
    EXPECT_EQ(keptTiles().size(), 1) << "the earlier state's tile is replaced";

    for (const QString &tile : keptTiles()) {
        QFile file(tile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a picture");
    }
    const QImage repaired = PictureTiles::load(path, QSize(200, 200));
    EXPECT_EQ(QColor(repaired.pixel(10, 10)), QColor(Qt::yellow));

    const QString other = writePicture(u"m2_0.png"_s, 800, 800);
    ASSERT_FALSE(PictureTiles::load(other, QSize(200, 200)).isNull());
    const int before = int(keptTiles().size());
    PictureTiles::forget(path);
    const QStringList left = keptTiles();
    EXPECT_LT(left.size(), before);
    EXPECT_FALSE(left.isEmpty());
    EXPECT_EQ(PictureTiles::load(other, QSize(200, 200)).size(), QSize(200, 200));
}

// A JPEG decodes straight at the reduced size; a small picture needs no tile;
// a missing or damaged file gives no picture and keeps nothing.
TEST_F(PictureTilesTest, JpegSmallMissingAndDamagedFiles)
{
    const QString jpeg = writePicture(u"m1_0.jpg"_s, 1600, 1600, "JPEG");
    const QImage scaled = PictureTiles::load(jpeg, QSize(200, 200));
    EXPECT_EQ(scaled.size(), QSize(200, 200));

    const QString small = writePicture(u"m1_1.png"_s, 120, 90);
    EXPECT_EQ(PictureTiles::load(small, QSize(200, 200)).size(), QSize(120, 90));

    const QString damaged = dir.filePath(u"m1_2.png"_s);
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, '\x33'));
    }
    QString error;
    EXPECT_TRUE(PictureTiles::load(damaged, QSize(200, 200), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_TRUE(PictureTiles::load(dir.filePath(u"gone.png"_s), QSize(200, 200), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(keptTiles().size(), 1); // the JPEG's only
}

// The display's address carries any file name (spaces, "#", "%", non-ASCII) to the provider intact.
TEST_F(PictureTilesTest, TheProviderReadsTheFileItsAddressNames)
{
    const QString path = writePicture(u"m 1 #50% é_0.png"_s, 900, 900);
    const QString url = PictureTileProvider::urlFor(path);
    ASSERT_TRUE(url.startsWith(u"image://parveltile/"_s));
    PictureTileProvider provider;
    QSize size;
    const QImage image = provider.requestImage(url.mid(int(qstrlen("image://parveltile/"))), &size, QSize(300, 300));
    EXPECT_EQ(image.size(), QSize(300, 300));
    EXPECT_EQ(size, QSize(300, 300));
}

// Under a message: a picture shows at its tile's size through the provider; a
// damaged one shows the failure box.
TEST_F(PictureTilesTest, TheDisplayShowsTilesAndTheFailureBox)
{
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString good = writePicture(u"m1_0.png"_s, 1200, 1200);
    const QString damaged = dir.filePath(u"m1_1.png"_s);
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, '\x33'));
    }
    QQmlEngine engine;
    engine.addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const auto &w : list)
            warnings.append(w.toString());
    });
    QQmlComponent component(&engine);
    component.setData(R"QML(
        import QtQuick
        import Parvel.App
        Window {
            width: 700; height: 400; visible: true
            property alias display: display
            GeneratedImageDisplay { id: display; width: 680 }
        })QML",
                      QUrl(u"file:///parvel-test/Tiles.qml"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QObject *display = root->property("display").value<QObject *>();
    display->setProperty("paths", QStringList{good, damaged});
    QList<QQuickItem *> pictures;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The strip's tiles (the single view's picture is idle: no source).
            QList<QQuickItem *> all;
            collectTilePictures(qobject_cast<QQuickWindow *>(root.get())->contentItem(), all);
            pictures.clear();
            for (QQuickItem *p : std::as_const(all))
                if (!p->property("source").toUrl().isEmpty()) pictures.append(p);
            int settled = 0;
            for (QQuickItem *p : std::as_const(pictures))
                settled += p->property("status").toInt() == 1 || p->property("status").toInt() == 3 ? 1 : 0;
            return pictures.size() == 2 && settled == 2;
        },
        20000));
    int ready = 0, failed = 0;
    for (QQuickItem *p : std::as_const(pictures)) {
        const int status = p->property("status").toInt();
        if (status == 1) {
            ++ready;
            EXPECT_EQ(p->implicitWidth(), 200);
        }
        failed += status == 3 ? 1 : 0;
    }
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(failed, 1);
    for (const QString &w : std::as_const(warnings))
        EXPECT_TRUE(w.contains(u"m1_1"_s) || w.contains(u"provider"_s)) << w.toStdString();
    // The pictures leave while the window still renders, so their textures are released.
    display->setProperty("paths", QStringList{});
    QTest::qWait(100);
    if (auto *window = qobject_cast<QQuickWindow *>(root.get())) {
        window->grabWindow();
        window->hide();
    }
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/*
 * Covers what can be done with generated media once it is on disk: saving copies, paging through
 * the full-screen viewers, reading the stored ComfyUI details, and decoding and playing videos.
 * Some tests call the C++ models directly; the others load a QML scene, call its functions by name
 * and poll item properties until a state is reached. MediaScene holds the engine, the scene and
 * its warnings for most of these and takes them down in a fixed order. Test videos are encoded on
 * the spot at ten pictures a second, and damaged ones are raw bytes under a video's name.
 */
#include "imagegen/TestVideo.h"

#include "screens/chat/ComfyUiDetailsModel.h"
#include "screens/chat/FullscreenImageViewerModel.h"
#include "screens/chat/GeneratedVideoItem.h"
#include "services/imagegen/MediaGallery.h"
#include "services/imagegen/VideoFrameDecoder.h"
#include "support/QmlWarningCapture.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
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

void writeMediaBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A QML scene of the module in a window, with its warnings.
struct MediaScene {
    // Declared first and so destroyed last: the objects under root need their engine until they
    // are gone.
    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QObject> root;
    // Filled only when root stays null, so a test asserts on root and prints this.
    QString error;

    explicit MediaScene(const QByteArray &qml)
    {
        engine.addImportPath(TestPaths::qmlImportDir());
        // Connected before anything loads, so warnings from building the scene are kept too.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const auto &w : list)
                warnings.append(w.toString());
        });
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(u"file:///parvel-test/Media.qml"_s));
        if (!QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000)) {
            error = u"the scene never loaded"_s;
            return;
        }
        root.reset(component.create());
        if (!root) error = component.errorString();
    }
    // Hides the window, destroys the scene, then delivers the pending deleteLater() calls, all
    // while the engine is still alive. The cast gives null when the scene failed to load, which
    // skips the hiding.
    ~MediaScene()
    {
        if (auto *window = qobject_cast<QQuickWindow *>(root.get())) window->hide();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Null means that there is no scene or that the item does not exist yet, so callers can poll
    // this until QML has made it.
    QQuickItem *find(const QString &name) const { return root ? root->findChild<QQuickItem *>(name) : nullptr; }
};

} // namespace

TEST(MediaGallerySave, OutcomesOfACopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(u"m1_0.png"_s);
    writeMediaBytes(source, "picture bytes");
    QDir(dir.path()).mkdir(u"out"_s);

    struct Case {
        const char *name;
        QString path;
        std::optional<QString> chosen;
        MediaSaveOutcome outcome;
    };
    // A missing source fails even with a good destination, and no choice or an empty one counts as
    // cancelled. Choosing the source itself must succeed without emptying it: the next row copies
    // the same file, and its content is compared below.
    const Case cases[] = {
        {"missing file", dir.filePath(u"gone.png"_s), dir.filePath(u"out/a.png"_s), MediaSaveOutcome::failed},
        {"no choice", source, std::nullopt, MediaSaveOutcome::cancelled},
        {"empty choice", source, QString(), MediaSaveOutcome::cancelled},
        {"the file itself", source, source, MediaSaveOutcome::saved},
        {"another place", source, dir.filePath(u"out/copy.png"_s), MediaSaveOutcome::saved},
        {"a folder that is not there", source, dir.filePath(u"nowhere/copy.png"_s), MediaSaveOutcome::failed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaGallery::save(c.path, c.chosen), c.outcome) << c.name;

    QFile copy(dir.filePath(u"out/copy.png"_s));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "picture bytes");
    // A failed save does not create the missing folder or a partial file there.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"nowhere/copy.png"_s)));

    MediaGallery gallery;
    // The object's version takes a URL and returns the outcome as text; an empty URL is a
    // cancelled choice.
    EXPECT_EQ(gallery.saveTo(source, QUrl()), u"cancelled"_s);
    EXPECT_EQ(gallery.saveTo(source, QUrl::fromLocalFile(dir.filePath(u"out/b.png"_s))), u"saved"_s);
    EXPECT_EQ(MediaGallery::outcomeMessage(u"saved"_s), u"Saved"_s);
    EXPECT_EQ(MediaGallery::outcomeMessage(u"failed"_s), u"Could not save this file."_s);
    EXPECT_EQ(MediaGallery::outcomeMessage(u"cancelled"_s), QString());
    EXPECT_EQ(MediaGallery::fileName(u"/a/b/m1_0.png"_s), u"m1_0.png"_s);
}

TEST(FullscreenImageViewerPages, OpensClampedWithACounter)
{
    FullscreenImageViewerModel viewer;
    EXPECT_FALSE(viewer.open(0, {}));
    const QStringList three{u"file:///a.png"_s, u"file:///b.png"_s, u"file:///c.png"_s};
    // Index 7 among three pictures is clamped to the last, index 2, and the counter counts from
    // one: "3 / 3". Setting -4 clamps to 0 in the same way.
    ASSERT_TRUE(viewer.open(7, three));
    EXPECT_EQ(viewer.currentIndex(), 2);
    EXPECT_EQ(viewer.counter(), u"3 / 3"_s);
    viewer.setCurrentIndex(-4);
    EXPECT_EQ(viewer.counter(), u"1 / 3"_s);
    ASSERT_TRUE(viewer.open(-1, {three.first()}));
    EXPECT_EQ(viewer.currentIndex(), 0);
    EXPECT_EQ(viewer.counter(), QString());
}

// The prompt review a reply's image button asks for is made from its file
// over the window, shows the prompt, and goes when it closes.
TEST(ImagePromptReview, IsMadeWhenAskedForAndGoesWhenClosed)
{
    // Made before the view so that messages logged while it is built are caught as well.
    QmlWarningCapture capture;
    ShownQmlView shown(u"ImageGenButton"_s, {}, {700, 700});
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    // The second round shows that a new review can be made after the first one has gone.
    for (int round = 0; round < 2; ++round) {
        QVariant made;
        ASSERT_TRUE(QMetaObject::invokeMethod(shown.root, "makeReview", Q_RETURN_ARG(QVariant, made),
                                              Q_ARG(QVariant, u"a fox in snow"_s)));
        // A QPointer turns null when its object is destroyed, which is how the wait after close()
        // sees the review go.
        QPointer<QObject> review = made.value<QObject *>();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(review->property("prompt").toString(), u"a fox in snow"_s);
        // The parent is the window's overlay, so the review covers the window and not just the
        // button's area.
        EXPECT_TRUE(review->property("parent").value<QObject *>()->inherits("QQuickOverlay"));
        // The button keeps the review in this property; it must read null again once the review is
        // destroyed.
        shown.root->setProperty("review", QVariant::fromValue(review.data()));
        QMetaObject::invokeMethod(review, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return review && review->property("opened").toBool(); }, 5000));
        QMetaObject::invokeMethod(review, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return review.isNull(); }, 5000)) << "round " << round;
        EXPECT_EQ(shown.root->property("review").value<QObject *>(), nullptr);
    }
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

TEST(ComfyUiDetails, ChipsPromptAndRawText)
{
    ComfyUiDetailsModel details;
    // The chip named workflow takes its value from workflow_path; the workflow object itself gives
    // none.
    details.setInfo(
        uR"({"provider":"comfyui","prompt_id":"p-1","seed":42,"workflow_path":"workflows/a.json",)"
        uR"("checkpoint":"sd15","lora_name":"ink","steps":20,"width":512,"prompt":"a fox","workflow":{}})"_s);
    EXPECT_TRUE(details.isComfy());
    QStringList chips;
    for (const QVariant &chip : details.chips()) {
        const QVariantMap map = chip.toMap();
        chips.append(map.value(u"label"_s).toString() + u"="_s + map.value(u"value"_s).toString());
    }
    // No "size" without a height; a LoRA without a weight reads "@ 1.0".
    EXPECT_EQ(chips, (QStringList{u"prompt_id=p-1"_s, u"seed=42"_s, u"workflow=workflows/a.json"_s,
                                  u"checkpoint=sd15"_s, u"lora=ink @ 1.0"_s, u"steps=20"_s}));
    EXPECT_EQ(details.prompt(), u"a fox"_s);
    // The raw text is the stored object indented by two spaces with its keys in their stored
    // order.
    EXPECT_TRUE(details.rawText().startsWith(u"{\n  \"provider\": \"comfyui\",\n  \"prompt_id\": \"p-1\""_s))
        << details.rawText().toStdString();

    details.setInfo(u"{}"_s);
    EXPECT_EQ(details.rawText(), u"{}"_s);
    EXPECT_TRUE(details.chips().isEmpty());
    EXPECT_FALSE(details.isComfy());

    // Text that does not parse is shown unchanged and gives neither chips nor a prompt.
    details.setInfo(u"not json at all"_s);
    EXPECT_EQ(details.rawText(), u"not json at all"_s);
    EXPECT_TRUE(details.chips().isEmpty());
    EXPECT_EQ(details.prompt(), QString());

    // A null seed and an empty steps text give no chip; width and height merge into one, "64×32".
    details.setInfo(u"{\"provider\":\"comfyui\",\"width\":64,\"height\":32,\"seed\":null,\"steps\":\"\"}"_s);
    ASSERT_EQ(details.chips().size(), 1);
    EXPECT_EQ(details.chips().first().toMap().value(u"value"_s).toString(), u"64×32"_s);
    details.copyJson();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), details.rawText());
}

TEST(GeneratedVideo, DecoderReadsEveryPictureAndRefusesDamagedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath(u"m1_0.mp4"_s);
    ASSERT_TRUE(writeTestMpeg4Video(clip, 64, 48, 10));

    VideoFrameDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.open(clip, &error)) << error.toStdString();
    EXPECT_EQ(decoder.size(), QSize(64, 48));
    EXPECT_GT(decoder.durationMs(), 0);
    QList<qint64> times;
    // next() returns no value both at the end and on a failure, so the empty error afterwards is
    // what proves that the clip was read to its end.
    while (const auto frame = decoder.next()) {
        EXPECT_EQ(frame->image.size(), QSize(64, 48));
        times.append(frame->ptsMs);
    }
    EXPECT_TRUE(decoder.error().isEmpty()) << decoder.error().toStdString();
    // The encoder may hold back its last picture; every one read keeps its time.
    ASSERT_GE(times.size(), 9);
    EXPECT_EQ(times.first(), 0);
    // Ten pictures a second are 100 ms apart: picture 3 is due at 300 ms.
    for (int i = 1; i < times.size(); ++i)
        EXPECT_EQ(times.at(i), i * 100);
    ASSERT_TRUE(decoder.seek(0));
    EXPECT_TRUE(decoder.next().has_value());

    const QString damaged = dir.filePath(u"broken.mp4"_s);
    // The literal is split so that the "f" is not read as another hex digit of \x18, and the
    // length 12 is given because the bytes contain zeros, at which a plain conversion would stop.
    writeMediaBytes(damaged, QByteArray("\x00\x00\x00\x18"
                                        "ftypmp42",
                                        12) +
                                 QByteArray(4000, '\x5a'));
    VideoFrameDecoder broken;
    EXPECT_FALSE(broken.open(damaged, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(broken.next().has_value());
}

// A video under a message plays in its tile (its pictures keep coming) and loops;
// a damaged one shows the failure box instead.
TEST(GeneratedVideo, TilePlaysAndADamagedOneShowsThePlaceholder)
{
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The upper-case ending must be recognised as a video just like the lower-case one.
    const QString clip = dir.filePath(u"m1_0.MP4"_s);
    ASSERT_TRUE(writeTestMpeg4Video(clip, 96, 64, 6));
    const QString damaged = dir.filePath(u"m1_1.webm"_s);
    writeMediaBytes(damaged, QByteArray(3000, '\x11'));

    MediaScene scene(R"QML(
        import QtQuick
        import Parvel.App
        Window {
            width: 700; height: 400; visible: true
            property alias display: display
            GeneratedImageDisplay { id: display; x: 10; width: 600 }
        })QML");
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    QObject *shown = scene.root->property("display").value<QObject *>();
    ASSERT_TRUE(shown);
    shown->setProperty("paths", QStringList{clip});
    QQuickItem *video = nullptr;
    // The item is created only after the paths change, so the lookup is repeated and its result
    // kept for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (video = scene.find(u"generatedVideo"_s)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return video->property("status").toInt() == int(GeneratedVideoItem::Status::Ready); }, 10000));
    // Six pictures at ten a second: more than six shown means it played and looped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->property("framesShown").toInt() > 8; }, 10000))
        << video->property("framesShown").toInt();
    EXPECT_TRUE(video->property("playing").toBool());
    auto *window = qobject_cast<QQuickWindow *>(scene.root.get());
    const QImage grab = window->grabWindow();
    const QPointF inside = video->mapToScene(QPointF(video->width() / 2, video->height() / 2));
    EXPECT_NE(QColor(grab.pixel(inside.toPoint())), QColor(Qt::black)) << "the tile shows the video's picture";

    shown->setProperty("paths", QStringList{damaged});
    QQuickItem *single = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up anew on each poll, since changing the paths can replace the item. The size
            // of 200 by 100 is that of the failure box.
            single = scene.find(u"generatedSingle"_s);
            return single && single->width() == 200 && single->height() == 100;
        },
        10000));
    EXPECT_TRUE(scene.warnings.isEmpty()) << scene.warnings.join(u'\n').toStdString();
}

// The full-screen viewer: a picture with Save and Share, a video that plays and
// pauses, a damaged video's text, a missing file's broken picture.
TEST(GeneratedMediaViewerPage, PictureVideoAndFailures)
{
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(u"m1_0.png"_s);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString clip = dir.filePath(u"m1_1.mp4"_s);
    ASSERT_TRUE(writeTestMpeg4Video(clip, 64, 48, 10));
    const QString damaged = dir.filePath(u"m1_2.mov"_s);
    writeMediaBytes(damaged, QByteArray(500, '\x01'));

    MediaScene scene(R"QML(
        import QtQuick
        import QtQuick.Controls
        import Parvel.App
        ApplicationWindow {
            width: 800; height: 600; visible: true
            property alias viewer: viewer
            GeneratedMediaViewer { id: viewer }
        })QML");
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    QObject *viewer = scene.root->property("viewer").value<QObject *>();
    ASSERT_TRUE(viewer);

    // Arguments go in as QVariant, because functions written in QML take their untyped parameters
    // that way.
    QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, picture));
    QQuickItem *shownPicture = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shownPicture = scene.find(u"viewerPicture"_s)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPicture->property("status").toInt() == 1; }, 5000));
    QQuickItem *actions = scene.find(u"mediaViewerActions"_s);
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->isVisible());
    QMetaObject::invokeMethod(viewer, "close");
    // Lets the viewer process its closing before the next file is shown.
    QTest::qWait(50);

    QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, clip));
    QQuickItem *video = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (video = scene.find(u"viewerVideo"_s)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->property("framesShown").toInt() > 3; }, 10000));
    QMetaObject::invokeMethod(video, "togglePlaying");
    EXPECT_FALSE(video->property("playing").toBool());
    const int paused = video->property("framesShown").toInt();
    QTest::qWait(400);
    // In 400 ms a running clip would show about four more pictures. One more is allowed, as a
    // picture may already be on its way when the pause comes.
    EXPECT_LE(video->property("framesShown").toInt(), paused + 1) << "a paused video stops";
    QMetaObject::invokeMethod(video, "seek", Q_ARG(qint64, 500));
    // Pictures are 100 ms apart, so a seek to 500 may land on the one at 400.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->property("position").toLongLong() >= 400; }, 5000));
    QMetaObject::invokeMethod(viewer, "close");
    QTest::qWait(50);

    QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, damaged));
    QQuickItem *failed = nullptr;
    // The failure text can exist while still hidden, so its visibility is checked as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (failed = scene.find(u"viewerVideoFailed"_s)) != nullptr && failed->isVisible(); }, 10000));
    QMetaObject::invokeMethod(viewer, "close");
    QTest::qWait(50);
    EXPECT_TRUE(scene.warnings.isEmpty()) << scene.warnings.join(u'\n').toStdString();
}

TEST(FullscreenImageViewerPages, OpenNetworkShowsTheClampedPage)
{
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    MediaScene scene(R"QML(
        import QtQuick
        import QtQuick.Controls
        import Parvel.App
        ApplicationWindow {
            width: 600; height: 400; visible: true
            property alias viewer: viewer
            property int finishedCount: 0
            FullscreenImageViewer { id: viewer; onFinished: finishedCount++ }
        })QML");
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    QObject *viewer = scene.root->property("viewer").value<QObject *>();
    // With no pictures the viewer reports at once that it is finished and does not open, so a
    // caller waiting for the signal is not left hanging.
    QMetaObject::invokeMethod(viewer, "openNetwork", Q_ARG(QVariant, 0), Q_ARG(QVariant, QStringList{}));
    EXPECT_EQ(scene.root->property("finishedCount").toInt(), 1);
    EXPECT_FALSE(viewer->property("opened").toBool());

    // Addresses with no picture behind them: each page shows its broken picture.
    const QStringList urls{u"file:///nonexistent/a.png"_s, u"file:///nonexistent/b.png"_s,
                           u"file:///nonexistent/c.png"_s};
    // Index 7 clamps as in the model test, and counter and pager must agree: page 3 is index 2.
    QMetaObject::invokeMethod(viewer, "openNetwork", Q_ARG(QVariant, 7), Q_ARG(QVariant, urls));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->property("opened").toBool(); }, 5000));
    QQuickItem *counter = scene.find(u"fullscreenImageCounter"_s);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->property("text").toString(), u"3 / 3"_s);
    QQuickItem *pager = scene.find(u"imagePager"_s);
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 2);
    // Closing sends finished once more, making 2 with the one from the empty call.
    QMetaObject::invokeMethod(viewer, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.root->property("finishedCount").toInt() == 2; }, 5000));
    EXPECT_TRUE(scene.warnings.isEmpty()) << scene.warnings.join(u'\n').toStdString();
}

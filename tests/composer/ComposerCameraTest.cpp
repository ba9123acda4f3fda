// The camera in the composer: without a camera the composer says so plainly;
// with one, access is asked of the host over the privacy channel and the
// photo is staged like a picked image.
#include "chatscreen/ChatScreenFixture.h"
#include "l10n/AppLocalizations.h"
#include "screens/chat/ChatScreenModel.h"
#include "services/channels/MethodChannel.h"
#include "services/composer/CameraCapture.h"
#include "services/composer/CameraCapturePermissions.h"
#include "services/storage/AppPaths.h"
#include "support/SettingsProviderTestPeer.h"
#include "widgets/composer/ComposerModel.h"
#include "widgets/composer/MessageInputController.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <qcoro/qcorotimer.h>

namespace
{

// A camera that hands out a prepared picture (or fails) instead of a real device.
class FakeCamera final : public CameraCapture
{
public:
    bool present = true;
    bool fails = false;
    int captures = 0;
    // While set, the photo waits (the user has the camera open).
    std::shared_ptr<bool> held = std::make_shared<bool>(false);

    bool hasCamera() const override { return present; }
    QCoro::Task<std::optional<QImage>> capturePhoto() override
    {
        ++captures;
        const std::shared_ptr<bool> wait = held;
        while (*wait)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (fails) throw std::runtime_error("device busy");
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        co_return photo;
    }
};

class ComposerCameraTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
        LMStudioModel model;
        model.id = QStringLiteral("test-model");
        model.type = QStringLiteral("vlm");
        SettingsProviderTestPeer::availableModels(*settings) = {model};
        settings->notifyListeners();
        composer = std::make_unique<ComposerModel>();
        composer->setSettingsProvider(settings.get());
        composer->setChatProvider(&chat);
    }
    void TearDown() override
    {
        host.setMethodCallHandler({});
        CameraCapture::setInstanceForTests(nullptr);
        composer.reset();
        ChatScreenFixture::TearDown();
    }

    // The host's end of the privacy channel, answering the camera request with `answer`.
    void hostAnswers(QVariant answer)
    {
        host.setMethodCallHandler([answer](const MethodCall &call, MethodChannel::Reply reply) {
            if (call.method == QLatin1String("requestCameraPermission")) {
                reply(MethodResult::success(answer));
            } else {
                reply(MethodResult::notImplemented());
            }
        });
    }

    static QString text(const char *key) { return AppLocalizations::instance().text(QLatin1String(key)); }

    std::unique_ptr<ComposerModel> composer;
    MethodChannel host{QStringLiteral("parvel/macos_privacy"), ChannelSide::Host};
};

TEST_F(ComposerCameraTest, WithoutACameraTheComposerSaysSoPlainly)
{
    // The camera Qt finds on this computer; the build machine has none.
    if (CameraCapture::instance().hasCamera()) GTEST_SKIP() << "this computer has a camera";
    EXPECT_FALSE(composer->cameraAvailable());
    EXPECT_FALSE(TestUtil::await(composer->capturePhotoAsync()));
    EXPECT_EQ(composer->notice(),
              QStringLiteral("No camera is available on this computer. Choose a photo from your files instead."));
    EXPECT_TRUE(composer->images().isEmpty());
}

TEST_F(ComposerCameraTest, APhotoIsStagedLikeAPickedImageOnceTheHostGrantsAccess)
{
    FakeCamera camera;
    CameraCapture::setInstanceForTests(&camera);
    hostAnswers(
        QVariantMap{{QStringLiteral("camera"), true}, {QStringLiteral("status"), QStringLiteral("authorized")}});
    EXPECT_TRUE(composer->cameraAvailable());
    EXPECT_TRUE(TestUtil::await(composer->capturePhotoAsync()));
    EXPECT_EQ(camera.captures, 1);
    ASSERT_EQ(composer->images().size(), 1);
    const QString staged = composer->images().first();
    EXPECT_TRUE(staged.startsWith(AppPaths::documentsDir() + QStringLiteral("/images/"))) << staged.toStdString();
    EXPECT_EQ(QImage(staged).size(), QSize(8, 6));
    EXPECT_TRUE(composer->hasSendableContent());
}

TEST_F(ComposerCameraTest, RefusedAccessOrAFailingCameraStagesNothing)
{
    FakeCamera camera;
    CameraCapture::setInstanceForTests(&camera);
    struct Case {
        const char *name;
        QVariant answer;
        bool fails;
        const char *notice;
        int captures;
    };
    const Case cases[] = {
        {"refused",
         QVariantMap{{QStringLiteral("camera"), false}, {QStringLiteral("status"), QStringLiteral("denied")}}, false,
         "cameraAccessNeeded", 0},
        // Only a real true grants access.
        {"the text true", QVariantMap{{QStringLiteral("camera"), QStringLiteral("true")}}, false, "cameraAccessNeeded",
         0},
        {"no map", QVariant(true), false, "cameraAccessNeeded", 0},
        {"the camera fails", QVariantMap{{QStringLiteral("camera"), true}}, true, "couldNotOpenCamera", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera.captures = 0;
        camera.fails = c.fails;
        hostAnswers(c.answer);
        EXPECT_FALSE(TestUtil::await(composer->capturePhotoAsync()));
        EXPECT_EQ(composer->notice(), text(c.notice));
        EXPECT_EQ(camera.captures, c.captures);
        EXPECT_TRUE(composer->images().isEmpty());
    }
}

TEST_F(ComposerCameraTest, AHostThatRegistersLateIsStillAsked)
{
    // The first attempts find no handler and wait 50 and 100 ms.
    QTimer::singleShot(120, [this] { hostAnswers(QVariantMap{{QStringLiteral("camera"), true}}); });
    EXPECT_TRUE(TestUtil::await(CameraCapturePermissions::ensureForCamera()));
    host.setMethodCallHandler({});
    // Nobody ever answers: given up after eight attempts.
    EXPECT_FALSE(TestUtil::await(CameraCapturePermissions::ensureForCamera()));
}

// The composer goes while the camera is open (one the chat screen does not
// own): the photo is not lost but staged on the chat screen, through the
// controller the composer was attached to, and the screen's own composer takes it.
TEST_F(ComposerCameraTest, APhotoTakenAfterItsComposerWentIsStagedOnTheChatScreen)
{
    FakeCamera camera;
    *camera.held = true;
    CameraCapture::setInstanceForTests(&camera);
    hostAnswers(QVariantMap{{QStringLiteral("camera"), true}});
    ChatScreenModel screen;
    screen.setChatProvider(&chat);
    screen.setSettingsProvider(settings.get());
    QSignalSpy staged(&screen, &ChatScreenModel::stagedCameraImageChanged);
    composer->setController(screen.inputController());
    composer->capturePhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.captures == 1; }, 5000));
    composer.reset();
    EXPECT_EQ(screen.inputController()->attached(), nullptr);
    *camera.held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.composer()->images().size() == 1; }, 5000))
        << "the photo was lost with its composer";
    EXPECT_EQ(QImage(screen.composer()->images().first()).size(), QSize(8, 6));
    // Staged, then let go once the composer took it.
    EXPECT_EQ(staged.size(), 2);
    EXPECT_TRUE(screen.stagedCameraImage().isEmpty());

    // The same photo handed over again is staged again; a composer given the
    // same list twice stages it once.
    const QString photo = screen.composer()->images().first();
    screen.stageCameraImage(photo);
    EXPECT_EQ(screen.composer()->images(), (QStringList{photo, photo}));
    EXPECT_TRUE(screen.stagedCameraImage().isEmpty());
    ComposerModel next;
    next.setSettingsProvider(settings.get());
    next.setChatProvider(&chat);
    const QStringList handed{photo};
    next.setInitialImages(handed);
    EXPECT_EQ(next.images(), handed);
    next.setInitialImages(handed);
    EXPECT_EQ(next.images(), handed) << "the same list was staged twice";
    // A new hand-over after the list was dropped is staged again.
    next.setInitialImages({});
    next.setInitialImages(handed);
    EXPECT_EQ(next.images().size(), 2);
}

} // namespace

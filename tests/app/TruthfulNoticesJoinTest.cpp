// What the composed app says when something cannot be done, checked where a
// person reads it after clicking: "Forgot password?" says no mail goes out,
// alike for every address; an offline model download says it failed,
// the listening sheet's download button and failure reason stay in sight
// under its models (in the error colour), speaking is not called available
// without a sound device, reading aloud
// without a sound device says so, a computer without a microphone is told
// apart from refused access, the backup passphrase promises no kept copy
// when no keyring answers, and the App Lock page promises no e-mail.
#include "ComposedApp.h"

#include "applock/AppLockService.h"
#include "models/AppThemeData.h"
#include "screens/backup/CloudBackupScreenModel.h"
#include "screens/chat/ReadAloudButtonModel.h"
#include "services/cloud/CloudBackend.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/speech/PcmPlayer.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/FakePrivacyHost.h"
#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

using namespace ComposedAppSupport;

namespace
{

class TruthfulNotices : public ComposedApp
{
protected:
    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLockService::instance().resetForTests();
        GlassToast::instance().dismiss();
        LocalModelCatalog::setOnboardingPicksForTesting(std::nullopt);
        HuggingFaceHubService::setHubOrigin(QUrl());
        SpeechDownloads::setReleaseBaseForTesting(QString());
        SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    }

    // A local address where nothing listens: the machine is offline for it.
    static QString offlineOrigin() { return QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()); }
    static QString noticeText(const char *key) { return AppLocalizations::instance().text(QString::fromLatin1(key)); }

    // Whether all of `item` lies inside the flickable's visible part.
    static bool withinView(QQuickItem *item, QQuickItem *flickable)
    {
        const QRectF area = flickable->mapRectToScene(QRectF(0, 0, flickable->width(), flickable->height()));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.height() > 0 && area.contains(box);
    }
};

LocalModelSpec smallModel()
{
    return LocalModelSpec{.id = QStringLiteral("offline-tiny"),
                          .displayName = QStringLiteral("Offline Tiny"),
                          .description = QStringLiteral("A small model."),
                          .hfRepo = QStringLiteral("owner/offline-tiny"),
                          .hfFile = QStringLiteral("offline-tiny-Q4_K_M.gguf"),
                          .sizeMb = 400,
                          .paramsB = 0.6,
                          .quantization = QStringLiteral("Q4_K_M")};
}

} // namespace

// "Get ready to chat" with no network: "Download Offline Tiny" fails, and the
// card says so with the reason, offering the download again.
TEST_F(TruthfulNotices, AnOfflineDownloadFromGetStartedSaysItFailed)
{
    LocalModelCatalog::setOnboardingPicksForTesting(OnboardingModelPicks{smallModel(), smallModel(), smallModel()});
    HuggingFaceHubService::setHubOrigin(QUrl(offlineOrigin()));
    launchApp();
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown("getStartedDownloadButton")) != nullptr; }, 40000))
        << "the get-started dialog did not offer the model";
    const QString offer = button->property("text").toString();
    EXPECT_EQ(offer, QStringLiteral("Download Offline Tiny"));
    EXPECT_EQ(shown("getStartedFailure"), nullptr);
    QTest::qWait(300); // the dialog's opening settles
    WindowInput::click(*view, button);

    LocalModelDownloadService &store = LocalModelDownloadService::instance();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<LocalModelEntry> entry = store.entryById(smallModel().id);
            return entry && entry->status == LocalModelStatus::failed;
        },
        30000));
    QQuickItem *failure = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (failure = shown("getStartedFailure")) != nullptr; }, 10000))
        << "the failed download says nothing";
    const QString said = failure->property("text").toString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Download failed: "))) << said.toStdString();
    EXPECT_GT(said.size(), QStringLiteral("Download failed: ").size()) << "no reason given";
    EXPECT_EQ(failure->property("color").value<QColor>(), ThemeProvider::instance().theme()->error());
    // The same button offers it again, and the chosen back-end stayed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown("getStartedDownloadButton")) != nullptr; }, 5000));
    EXPECT_EQ(button->property("text").toString(), offer);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_NE(settings()->settings().activeProviderKind, QStringLiteral("onDeviceGguf"));
}

// The listening model's download fails offline: the sheet's last line, its
// reason, is scrolled into view rather than left below the visible rows.
TEST_F(TruthfulNotices, TheListeningSheetShowsWhyItsDownloadFailed)
{
    SpeechDownloads::setReleaseBaseForTesting(offlineOrigin() + QStringLiteral("/"));
    startApp({1280, 720});
    ASSERT_TRUE(openSettingsPage("Voice", "Voice Settings"));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("voiceListeningModelRow")) != nullptr; }, 20000));
    // The row lies below the speaking card: the wheel brings it up.
    QQuickItem *scroll = shown("voiceSettingsScroll");
    ASSERT_NE(scroll, nullptr);
    for (int i = 0; i < 12 && !withinView(row, scroll); ++i)
        WindowInput::wheel(*view, WindowInput::centreOf(scroll), -2);
    ASSERT_TRUE(withinView(row, scroll));
    WindowInput::click(*view, row);
    QQuickItem *download = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (download = shown("whisperDownloadButton")) != nullptr; }, 10000));
    QTest::qWait(400); // the sheet's opening settles
    // What of the sheet shows: the window, cut by every item around the button that clips.
    const auto shownPart = [&](QQuickItem *item) {
        QRectF area(0, 0, view->width(), view->height());
        for (QQuickItem *at = item->parentItem(); at; at = at->parentItem())
            if (at->clip()) area = area.intersected(at->mapRectToScene(QRectF(0, 0, at->width(), at->height())));
        return area;
    };
    const auto whole = [&](QQuickItem *item) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.height() > 0 && shownPart(item).contains(box);
    };
    // Under the six models, in sight at once: the button is whole, nothing to scroll to.
    ASSERT_TRUE(whole(download)) << "the download button is cut off";
    WindowInput::click(*view, download);

    QQuickItem *error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            error = shown("whisperSheetError");
            return error && !error->property("text").toString().isEmpty();
        },
        30000))
        << "the failed download says nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return whole(error); }, 5000))
        << "the reason lies outside the sheet's visible part";
    EXPECT_EQ(error->property("color").value<QColor>(), ThemeProvider::instance().theme()->error());
    if (QQuickItem *again = shown("whisperDownloadButton"))
        EXPECT_TRUE(whole(again)) << "the download button is cut off";
}

// On a computer without a sound device the voice settings do not call
// speaking available, at the start or after the retry a tap on the chip runs.
TEST_F(TruthfulNotices, WithoutASoundDeviceSpeakingIsNotAvailable)
{
    // No sound server answers this process: no audio output device.
    qputenv("PULSE_SERVER", home.filePath(QStringLiteral("no-pulse")).toUtf8());
    ASSERT_FALSE(AudioSinkPcmPlayer::outputAvailable()) << "this machine has a sound output: this says nothing";
    startApp();
    ASSERT_TRUE(openSettingsPage("Voice", "Voice Settings"));
    QQuickItem *chip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chip = shown("voiceSpeakingChip")) != nullptr; }, 10000));
    // The start checks the engines first; the chip says what it found then.
    const QString unavailable = noticeText("voiceUnavailable");
    const QString available = noticeText("voiceAvailable");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QuickItems::findShownWith(chip, "text", unavailable) ||
                   QuickItems::findShownWith(chip, "text", available);
        },
        20000));
    QTest::qWait(500); // the rest of the start's checks
    EXPECT_NE(QuickItems::findShownWith(chip, "text", unavailable), nullptr)
        << "with no sound device the speaking chip does not say \"" << unavailable.toStdString() << "\"";
    EXPECT_EQ(QuickItems::findShownWith(chip, "text", available), nullptr)
        << "the speaking chip says \"" << available.toStdString() << "\" with nothing to speak on";
    EXPECT_FALSE(chip->property("ready").toBool());
    // The retry a tap runs says the same.
    GlassToast::instance().dismiss();
    WindowInput::click(*view, chip);
    EXPECT_TRUE(toastSays(unavailable)) << "the retry said: " << GlassToast::instance().message().toStdString();
    EXPECT_FALSE(chip->property("ready").toBool()) << "the retry calls speaking available";
}

// A reply read aloud on a computer without a sound device: the window says
// why nothing is heard, and the button is back to its speaker.
TEST_F(TruthfulNotices, ReadingAloudWithoutASoundDeviceSaysSo)
{
    // No sound server answers this process: no audio output device.
    qputenv("PULSE_SERVER", home.filePath(QStringLiteral("no-pulse")).toUtf8());
    startApp();
    connectJan(true);
    store(QStringLiteral("heard"), QStringLiteral("Heard chat"),
          {message(QStringLiteral("h1"), QStringLiteral("user"), QStringLiteral("Say something"), 1),
           message(QStringLiteral("h2"), QStringLiteral("assistant"), QStringLiteral("Here is a spoken answer."), 2)});
    openStored(QStringLiteral("heard"));
    QQuickItem *button = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (button = QuickItems::findShown(chatScreen(), "readAloudButton")); }, 10000));
    WindowInput::click(*view, button);
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("audioNoOutputDevice"))))
        << "said: " << GlassToast::instance().message().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return button->property("speechState").toInt() == int(ReadAloudButtonModel::State::Idle); }, 10000));
}

// The microphone button on a computer without a microphone: the notice says
// none was found, not that access is required.
TEST_F(TruthfulNotices, NoMicrophoneIsToldApartFromRefusedAccess)
{
    startApp();
    connectJan(true);
    pressNewChat();
    struct Case {
        const char *name;
        bool missing;
        const char *words;
    };
    for (const Case c : {Case{"no microphone at all", true, "No microphone was found."},
                         Case{"access refused", false, "Microphone access is required for voice input."}}) {
        SCOPED_TRACE(c.name);
        GlassToast::instance().dismiss();
        FakePrivacyHost privacy(false, c.missing);
        // The composer's microphone (in the round button while nothing is typed).
        QQuickItem *mic = shown("composerMicButton");
        if (!mic) mic = shown("composerSendButton");
        ASSERT_NE(mic, nullptr);
        WindowInput::click(*view, mic);
        ASSERT_TRUE(toastSays(QString::fromUtf8(c.words)))
            << "said: " << GlassToast::instance().message().toStdString();
        EXPECT_EQ(GlassToast::instance().message().contains(QStringLiteral("access is required")), !c.missing);
    }
}

// Signed in, no keyring answering: the new passphrase's dialog says no copy
// is kept anywhere, where it used to promise the keyring's.
TEST_F(TruthfulNotices, TheBackupPassphraseWithoutAKeyringPromisesNoCopy)
{
    startApp();
    TestUtil::await(
        CloudBackend::instance().createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret12")));
    auto keyring = std::make_unique<InMemorySecureStore>();
    keyring->setAvailable(false);
    SecretStore::instance().setBackend(std::move(keyring));
    TestUtil::await(SecretStore::instance().probeAvailability());
    ASSERT_TRUE(openSettingsPage("Data", "Cloud Backup"));
    QQuickItem *backUp = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (backUp = shown("cloudBackupNow")) != nullptr; }, 20000));
    QTest::qWait(300);
    WindowInput::click(*view, backUp);
    QQuickItem *note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (note = shown("cloudBackupPassphraseNote")) != nullptr; }, 10000));
    const QString said = note->property("text").toString();
    EXPECT_EQ(said, AppLocalizations::instance().text(QStringLiteral("passphraseRememberWarningNoKeyring")));
    EXPECT_FALSE(said.contains(QStringLiteral("keeps a copy"))) << said.toStdString();
}

// "Forgot password?" on the local cloud, which sends no mail: the account page
// says so, never that a link went out, and alike for a known and an unknown
// address.
TEST_F(TruthfulNotices, ForgotPasswordSaysNoMailGoesOutForEveryAddress)
{
    startApp();
    TestUtil::await(CloudBackend::instance().createAccountWithEmail(QStringLiteral("real@example.org"),
                                                                    QStringLiteral("secret12")));
    TestUtil::await(CloudBackend::instance().signOutToGuest());
    QStringList toasts;
    QObject::connect(&GlassToast::instance(), &GlassToast::toastChanged, view.get(), [&] {
        if (GlassToast::instance().visible()) toasts.append(GlassToast::instance().message());
    });
    ASSERT_TRUE(openSettingsPage("Account", "Account"));
    QQuickItem *email = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (email = shown("continueWithEmail")) != nullptr; }, 20000));
    WindowInput::click(*view, email);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("accountEmailField")) != nullptr; }, 5000));
    const QString noMail = AppLocalizations::instance().text(QStringLiteral("forgotPasswordNoEmailService"));
    QStringList answers;
    for (const QString &address : {QStringLiteral("ghost@example.org"), QStringLiteral("real@example.org")}) {
        SCOPED_TRACE(address.toStdString());
        WindowInput::click(*view, field);
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        typeKeys(address);
        ASSERT_EQ(field->property("text").toString(), address);
        QQuickItem *forgot = shown("accountForgotPassword");
        ASSERT_NE(forgot, nullptr);
        WindowInput::click(*view, forgot);
        QQuickItem *error = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                error = shown("accountError");
                return error && !error->property("text").toString().isEmpty();
            },
            10000))
            << "the page says nothing";
        answers.append(error->property("text").toString());
    }
    EXPECT_EQ(answers.value(0), noMail);
    EXPECT_EQ(answers.value(1), answers.value(0)) << "the answer tells which address has an account";
    for (const QString &toast : std::as_const(toasts))
        EXPECT_FALSE(toast.contains(QStringLiteral("sent"), Qt::CaseInsensitive)) << toast.toStdString();
}

// The App Lock page of a signed-in user: a lost PIN is recovered with the
// account's password, and nothing on the page promises a verification e-mail,
// which no back-end here sends.
TEST_F(TruthfulNotices, TheAppLockPagePromisesNoVerificationEmail)
{
    startApp();
    TestUtil::await(
        CloudBackend::instance().createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret12")));
    TestUtil::await(AppLockService::instance().enable(QStringLiteral("2580"), 4));
    ASSERT_TRUE(openSettingsPage("Data", "App Lock"));
    QQuickItem *hint = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (hint = shown("appLockForgotHint")) != nullptr; }, 20000));
    QQuickItem *page = hint;
    while (page->parentItem() && page->objectName() != QLatin1String("settingsDetailPane"))
        page = page->parentItem();
    EXPECT_NE(
        QuickItems::findShownWith(page, "subtitle", QStringLiteral("Recover with the password of me@example.org")),
        nullptr)
        << "the recovery row does not say how a PIN is recovered";
    QStringList promises;
    for (QObject *object : QuickItems::allObjects(page)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item || !item->isVisible()) continue;
        for (const char *key : {"text", "subtitle"}) {
            const QString said = item->property(key).toString();
            if (said.contains(QStringLiteral("verification email"), Qt::CaseInsensitive) ||
                said.contains(QStringLiteral("email sent"), Qt::CaseInsensitive))
                promises.append(said);
        }
    }
    EXPECT_TRUE(promises.isEmpty()) << promises.join(QStringLiteral(" | ")).toStdString();
}

// Voice settings in the composed app on a machine without sound: the
// speaking chip does not claim "Available" when nothing can be heard, and a
// listening model's download with the download server unreachable says why,
// in the error colour, inside the sheet's visible part with its download
// button whole.
#include "ComposedApp.h"

#include "desktop/DesktopShellModel.h"
#include "models/AppThemeData.h"
#include "services/speech/PcmPlayer.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

QString voiceText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

class VoiceSettingsJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        // No sound server answers: the machine has no sound device to speak on.
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        // Downloads go to a local port where nothing listens, as when offline.
        qputenv("PARVEL_SPEECH_DOWNLOAD_BASE",
                QStringLiteral("http://127.0.0.1:%1/releases").arg(TestUtil::closedPort()).toUtf8());
        ComposedApp::SetUp();
    }
    void TearDown() override
    {
        ComposedApp::TearDown();
        qunsetenv("PULSE_SERVER");
        qunsetenv("PARVEL_SPEECH_DOWNLOAD_BASE");
    }

    QQuickItem *openVoiceSettings()
    {
        startApp();
        if (HasFatalFailure()) return nullptr;
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *hub = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
        if (!hub || !openSettingsEntryIn(hub, "Voice", voiceText("voiceSettings").toUtf8().constData())) return nullptr;
        QQuickItem *page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = shown("voiceSettingsScroll")) != nullptr; }, 15000))
            << "the voice settings did not open";
        return page;
    }
};

TEST_F(VoiceSettingsJoin, WithoutASoundDeviceSpeakingIsNotAvailable)
{
    ASSERT_FALSE(AudioSinkPcmPlayer::outputAvailable()) << "this machine has a sound output: this says nothing";
    QQuickItem *page = openVoiceSettings();
    ASSERT_NE(page, nullptr);
    QQuickItem *chip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chip = shown("voiceSpeakingChip")) != nullptr; }, 10000));
    // The start checks the engines first; the chip says what it found then.
    const QString unavailable = voiceText("voiceUnavailable");
    const QString available = voiceText("voiceAvailable");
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
    WindowInput::click(*view, chip);
    QTest::qWait(1500);
    EXPECT_FALSE(chip->property("ready").toBool()) << "the retry calls speaking available";
}

TEST_F(VoiceSettingsJoin, AnOfflineModelDownloadSaysWhyInSight)
{
    QQuickItem *page = openVoiceSettings();
    ASSERT_NE(page, nullptr);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("voiceListeningModelRow")) != nullptr; }, 15000))
        << "no listening-model row (Whisper is the listening engine here)";
    // Wheeled into view, as a person scrolls to it (clear of the snack bar at the bottom).
    const QPoint middle = WindowInput::centreOf(page);
    for (int turns = 0; turns < 30; ++turns) {
        const int y = WindowInput::centreOf(row).y();
        if (y > 150 && y < view->height() - 140) break;
        WindowInput::wheel(*view, middle, y > view->height() / 2 ? -1 : 1, 80);
    }
    QTest::qWait(500); // the glide ends
    WindowInput::click(*view, row);
    QQuickItem *button = nullptr;
    const bool offered = QTest::qWaitFor([&] { return (button = shown("whisperDownloadButton")) != nullptr; }, 10000);
    screenshot(QStringLiteral("voice-whisper-sheet"));
    ASSERT_TRUE(offered) << "the sheet offers no download";
    QTest::qWait(500); // the sheet opens
    WindowInput::click(*view, button);
    QQuickItem *error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (error = shown("whisperSheetError")) && !error->property("text").toString().isEmpty(); }, 30000))
        << "the failed download says nothing";
    QTest::qWait(600); // the sheet scrolls the reason into view
    screenshot(QStringLiteral("voice-whisper-offline"));
    // What of the sheet shows: the window, cut by every item around the error that clips.
    QRectF visible(0, 0, view->width(), view->height());
    for (QQuickItem *at = error->parentItem(); at; at = at->parentItem())
        if (at->clip()) visible = visible.intersected(WindowInput::sceneRect(at));
    EXPECT_TRUE(visible.contains(WindowInput::sceneRect(error))) << "the reason lies outside the sheet's visible part";
    EXPECT_EQ(error->property("color").value<QColor>(), ThemeProvider::instance().theme()->error());
    if (shown("whisperDownloadButton"))
        EXPECT_TRUE(visible.contains(WindowInput::sceneRect(shown("whisperDownloadButton"))))
            << "the download button is cut off";
}

} // namespace

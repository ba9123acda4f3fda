// The chat screen's voice mode opens only through the audio set-up gate.
#include "support/FakePrivacyHost.h"
#include "support/SpeechHome.h"

#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatScreenModel.h"
#include "services/channels/MethodChannel.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Sends the chat screen's request for voice mode through a table of microphone, set-up and model
// conditions, and checks whether it opens, whether the dialog is asked for and which toast
// appears. The fixture supplies a settings provider and selects the tiny Whisper model. For each
// row the test rewrites the settings and the model files, builds a new screen model over the
// shared provider and drives it with requestVoiceMode and, where a dialog is due,
// audioSetupFinished. Provider and disk outlive a row, so every row has to set up both itself.
class VoiceModeGate : public SpeechHomeTest
{
protected:
    void SetUp() override
    {
        SpeechHomeTest::SetUp();
        settings = std::make_unique<SettingsProvider>(quietSettingsServices());
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    }
    void TearDown() override
    {
        settings.reset();
        SpeechHomeTest::TearDown();
    }
    // The tiny Whisper model's files, as a finished download leaves them.
    void placeWhisperModel()
    {
        const QString folder =
            QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models/sherpa-onnx-whisper-tiny"));
        QDir().mkpath(folder);
        for (const char *name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"}) {
            QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // One byte per file is enough for the model to count as ready here. A failed ASSERT leaves
        // only this helper, not the test that called it.
        ASSERT_TRUE(WhisperModelManager::instance().isModelReady(QStringLiteral("tiny")));
    }
    std::unique_ptr<SettingsProvider> settings;
};

TEST_F(VoiceModeGate, VoiceModeOpensOnlyWhenTheAudioSetUpAnswersTrue)
{
    struct Case {
        const char *name;
        bool microphone;
        bool setUpBefore;
        bool model;
        const char *dialogAnswer; // nullptr: no dialog expected
        bool opens;
        // Null leaves toasts unchecked: the row neither waits for one nor fails if one appears.
        const char *toast;
        bool noMicrophone = false;
    };
    const Case cases[] = {
        {"microphone refused", false, true, true, nullptr, false, "Microphone access is required for voice input."},
        {"no microphone at all", false, true, true, nullptr, false,
         "No microphone was found. Connect one and check that it is not muted in your desktop's sound settings.", true},
        {"first use, dialog cancelled", true, false, true, "cancelled", false, nullptr},
        {"first use, set up without a model", true, false, false, "onDevice", false,
         "Download a Whisper speech model in Voice Settings before using voice input."},
        {"first use, set up with a model", true, false, true, "onDevice", true, nullptr},
        {"set up before, model ready", true, true, true, nullptr, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one support folder, so the model is placed or removed each time: the fourth
        // row must clear what the third left, and the fifth puts it back.
        if (c.model)
            placeWhisperModel();
        else
            QDir(QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models"))).removeRecursively();
        AppSettings s = settings->settings();
        s.hasCompletedAudioSetup = c.setUpBefore;
        s.voiceSttProvider = QStringLiteral("system"); // Linux has none: the gate makes it "whisper"
        s.voiceTtsProvider = QStringLiteral("native");
        TestUtil::await(settings->updateSettings(s));
        FakePrivacyHost privacy(c.microphone, c.noMicrophone);

        ChatScreenModel screen;
        screen.setSettingsProvider(settings.get());
        // Both spies are connected before the request, so a signal sent during requestVoiceMode
        // itself is counted too.
        QSignalSpy dialog(&screen, &ChatScreenModel::audioSetupRequested);
        QSignalSpy toasts(&screen, &ChatScreenModel::toastRequested);
        screen.requestVoiceMode(true);
        // Any of the three outcomes ends the wait; which one was right is checked below.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialog.count() > 0 || toasts.count() > 0 || screen.voiceMode(); }, 5000));
        EXPECT_EQ(dialog.count(), c.dialogAnswer ? 1 : 0);
        if (c.dialogAnswer) screen.audioSetupFinished(QString::fromLatin1(c.dialogAnswer));
        if (c.opens) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen.voiceMode(); }, 5000));
        } else {
            // A cancelled dialog gives no signal to wait for, so 150 ms are left for a wrongly
            // opened voice mode to show itself.
            QTest::qWait(150);
            EXPECT_FALSE(screen.voiceMode());
        }
        if (c.toast) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() > 0; }, 5000));
            EXPECT_EQ(toasts.last().at(0).toString(), QString::fromLatin1(c.toast));
        }
        // With a microphone the "system" recogniser must have become "whisper" even when the
        // dialog was cancelled; without one the setting is not checked.
        if (c.microphone) {
            EXPECT_EQ(settings->settings().voiceSttProvider, QStringLiteral("whisper"));
        }
        if (screen.voiceMode()) {
            screen.requestVoiceMode(false);
            EXPECT_FALSE(screen.voiceMode());
        }
    }
}

} // namespace

// The voice panel drawn in a window in each of its six states.
#include "VoiceLoopFakes.h"
#include "support/FakeSpeechEngine.h"

#include "support/FakeSettingsServices.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace
{

// Draws the voice panel in a window, walks its model through one exchange and checks which named
// controls are visible and how the orb follows the level. Recogniser, chat and clock are scripted,
// so states are reached by calls; initialisation, drawing and the orb's movement still need the
// real event loop. Helpers find items by object name and build the screenshot paths, where
// PARVEL_SCREENSHOT_TAG adds a suffix if set: the tag "dark" gives voice-panel-idle-dark.png.
QString panelScreenshotPath(const QString &name)
{
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    return dir + QStringLiteral("/voice-panel-") + name + (tag.isEmpty() ? QString() : u'-' + tag) +
           QStringLiteral(".png");
}

// Searches depth first through childItems, the visual tree, which can hold items that are not
// QObject children of the root. The first match wins; a null root or an unknown name gives null.
QQuickItem *namedItem(QQuickItem *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = namedItem(child, name)) return found;
    return nullptr;
}

// A missing item counts as not shown, so false does not tell a hidden control from a misspelt
// name. isVisible takes the parents into account, so an item inside a hidden one is not shown
// either.
bool shown(QQuickItem *root, const QString &name)
{
    QQuickItem *item = namedItem(root, name);
    return item && item->isVisible();
}

} // namespace

TEST(VoicePanelView, EachStateDrawsItsControls)
{
    SettingsProvider settings(quietSettingsServices());
    AppSettings s = settings.settings();
    s.voiceSttProvider = QStringLiteral("whisper");
    s.whisperModelId = QStringLiteral("tiny");
    s.voiceContinuousConversation = false;
    s.useLegacyComposer = false;
    TestUtil::await(settings.updateSettings(s));

    // Clock, recogniser, chat and engines are declared before the view and so destroyed after it,
    // because the model inside the view is pointed at them.
    ManualScheduler clock;
    ScriptedRecognizer recognizer{clock};
    ScriptedChat chat;
    ScopedSpeechEngines engines;

    ShownQmlView view(QStringLiteral("VoiceInputPanel"), {}, QSize(560, 460));
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    view.view.setColor(QColor(QStringLiteral("#141218"))); // the chat's surface behind the sheet
    auto *model = view.root->property("model").value<VoiceInputPanelModel *>();
    ASSERT_NE(model, nullptr);
    model->setChatForTesting(&chat);
    model->setRecognizerForTesting(&recognizer);
    model->setSchedulerForTesting(&clock);
    model->setSpeechEnginesForTesting(&SpeechEngines::instance());
    // Handed over last, so that the initialisation awaited next finds the scripted chat,
    // recogniser, clock and engines already in place.
    view.root->setProperty("settingsProvider", QVariant::fromValue(&settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->initialized(); }, 5000));
    QQuickItem *root = view.item();

    // The pause lets the window draw the new state before it is grabbed. A null image ends only
    // this lambda, not the test, and the pictures are saved without being compared.
    const auto snap = [&](const char *name) {
        QTest::qWait(120);
        const QImage image = view.view.grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(panelScreenshotPath(QString::fromLatin1(name))));
    };

    // idle: the microphone orb, the close button only
    EXPECT_TRUE(shown(root, QStringLiteral("voiceCloseButton")));
    EXPECT_FALSE(shown(root, QStringLiteral("voiceStopButton")));
    EXPECT_TRUE(shown(root, QStringLiteral("voiceOrbIcon")));
    EXPECT_TRUE(shown(root, QStringLiteral("voicePanelShine")));
    snap("idle");

    model->orbTapped();
    recognizer.sendStatus(QStringLiteral("listening"));
    recognizer.sendLevel(6);
    // Sent as an unfinished phrase (false), so the panel goes on listening; a finished one would
    // move it on to Thinking.
    recognizer.hear(QStringLiteral("What is the weather like in Lisbon tomorrow"), false);
    EXPECT_TRUE(shown(root, QStringLiteral("voiceStopButton")));
    EXPECT_TRUE(shown(root, QStringLiteral("voiceOrbWaveform")));
    EXPECT_TRUE(shown(root, QStringLiteral("voiceLiveDot")));
    snap("listening");

    model->pauseForReview();
    EXPECT_TRUE(shown(root, QStringLiteral("voiceSendButton")));
    EXPECT_TRUE(shown(root, QStringLiteral("voiceDiscardButton")));
    EXPECT_FALSE(shown(root, QStringLiteral("voiceLiveDot")));
    snap("review");

    model->sendReview();
    EXPECT_TRUE(shown(root, QStringLiteral("voiceOrbSpinner")));
    snap("thinking");

    chat.reply(QStringLiteral("a1"), QStringLiteral("Lisbon will be sunny tomorrow, with a light breeze from the "
                                                    "ocean and a high of twenty-four degrees."));
    // The reply is noticed by polling on the manual clock, so time has to pass there first. The
    // chat has not finished yet, hence Responding and not Speaking.
    clock.advance(200);
    EXPECT_EQ(model->state(), VoiceInputPanelModel::State::Responding);
    EXPECT_TRUE(shown(root, QStringLiteral("voiceReplyText")));
    snap("responding");

    chat.finish();
    clock.advance(200);
    EXPECT_EQ(model->state(), VoiceInputPanelModel::State::Speaking);
    EXPECT_FALSE(shown(root, QStringLiteral("voiceHint")));
    snap("speaking");

    recognizer.sendError(QStringLiteral("Microphone is open but no audio is arriving."));
    engines.native.finish();
    // Passes if the notice is drawn or the model has none; a notice the model holds but the panel
    // does not show fails.
    EXPECT_TRUE(shown(root, QStringLiteral("voiceNotice")) || model->notice().isEmpty());
    EXPECT_TRUE(view.warnings.isEmpty()) << view.warnings.join(u'\n').toStdString();
}

// The orb follows the microphone level over the range the recognisers report
// (Whisper: 0 quiet to 1 loud), so ordinary speech visibly moves it.
TEST(VoicePanelView, TheOrbFollowsTheWholeRangeOfTheLevel)
{
    SettingsProvider settings(quietSettingsServices());
    ManualScheduler clock;
    ScriptedRecognizer recognizer{clock};
    ScriptedChat chat;
    ScopedSpeechEngines engines;
    ShownQmlView view(QStringLiteral("VoiceInputPanel"), {}, QSize(560, 460));
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    auto *model = view.root->property("model").value<VoiceInputPanelModel *>();
    ASSERT_NE(model, nullptr);
    model->setChatForTesting(&chat);
    model->setRecognizerForTesting(&recognizer);
    model->setSchedulerForTesting(&clock);
    model->setSpeechEnginesForTesting(&SpeechEngines::instance());
    view.root->setProperty("settingsProvider", QVariant::fromValue(&settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->initialized(); }, 5000));
    model->orbTapped();
    recognizer.sendStatus(QStringLiteral("listening"));
    QQuickItem *orb = namedItem(view.item(), QStringLiteral("voiceOrb"));
    QQuickItem *ring = namedItem(view.item(), QStringLiteral("voiceOrbInnerRing"));
    ASSERT_TRUE(orb && ring);
    const double size = orb->property("size").toDouble();
    // Pairs of level sent and share expected: from 0 to 1 the level is taken as it is, and
    // anything above is held at 1, so 4.0 must draw like 1.0.
    for (const auto &[level, share] : {std::pair{0.0, 0.0}, {0.3, 0.3}, {0.75, 0.75}, {1.0, 1.0}, {4.0, 1.0}}) {
        recognizer.sendLevel(level);
        // The orb may need several frames to arrive, so the test waits until its value is within a
        // millionth of the share.
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(orb->property("d").toDouble() - share) < 1e-6; }, 2000))
            << "level " << level << " drew as " << orb->property("d").toDouble();
        // The ring grows evenly from 92 to 100 percent of the orb's size: level 0.75 gives 0.92 +
        // 0.08 * 0.75 = 0.98, and level 4.0 gives 1.0.
        EXPECT_NEAR(ring->width(), (0.92 + 0.08 * share) * size, 0.01) << "level " << level;
    }
    EXPECT_TRUE(view.warnings.isEmpty()) << view.warnings.join(u'\n').toStdString();
}

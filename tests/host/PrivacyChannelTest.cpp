// The host's privacy channel on Linux: answers follow the devices Qt finds.
#include "CameraPermission.h"
#include "HostChannelTestSupport.h"
#include "VoicePermission.h"
#include "services/composer/CameraCapturePermissions.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

namespace
{

// Checks the voice answer as a plain table, then calls the channel's methods and compares them
// with answers worked out in the test from the same devices. The tests therefore hold on a machine
// with or without a microphone or camera. The last one asks through the app's own camera code
// instead of calling the channel directly.
const QString kPrivacy = AppDelegate::privacyChannelName;

TEST(VoicePermission, MicrophoneFollowsTheDevicesAndSpeechIsUnavailable)
{
    struct Case {
        bool microphone;
        bool requestSpeech;
        QString speech;
    };
    const Case cases[] = {
        {true, true, "unavailable"}, {true, false, "skipped"}, {false, true, "unavailable"}, {false, false, "skipped"}};
    for (const Case &c : cases) {
        // The speech answer depends on requestSpeech alone: true gives "unavailable" and false
        // gives "skipped", with or without a microphone.
        const QVariantMap answer = VoicePermission::answerFor(c.microphone, c.requestSpeech);
        // A refusal says it is for want of a microphone.
        EXPECT_EQ(answer.size(), c.microphone ? 2 : 3);
        // With a microphone the key is absent, and a missing key reads as false, so one check
        // covers both cases.
        EXPECT_EQ(answer.value(QStringLiteral("microphoneMissing")).toBool(), !c.microphone);
        // toBool would also convert a string or a number, so the type is checked on its own.
        EXPECT_EQ(answer.value(QStringLiteral("microphone")).typeId(), QMetaType::Bool);
        EXPECT_EQ(answer.value(QStringLiteral("microphone")).toBool(), c.microphone);
        EXPECT_EQ(answer.value(QStringLiteral("speechRecognition")).toString(), c.speech);
    }
}

TEST(PrivacyChannel, EveryMethodAnswersFromTheCurrentDevices)
{
    AppDelegate delegate;
    delegate.registerPrivacyChannel(nullptr);
    // Decides the expected voice answers below, since the result differs from machine to machine.
    const bool microphone = !QMediaDevices::audioInputs().isEmpty();

    struct Case {
        QString method;
        QVariant argument;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"requestVoicePermissions", QVariantMap{{"requestSpeech", false}},
         VoicePermission::answerFor(microphone, false)},
        {"requestVoicePermissions", QVariantMap{{"requestSpeech", true}}, VoicePermission::answerFor(microphone, true)},
        // Missing or wrongly typed: speech is asked for.
        {"requestVoicePermissions", QVariantMap{}, VoicePermission::answerFor(microphone, true)},
        {"requestVoicePermissions", QVariantMap{{"requestSpeech", "no"}}, VoicePermission::answerFor(microphone, true)},
        {"requestVoicePermissions", QVariantList{false}, VoicePermission::answerFor(microphone, true)},
        {"getVoicePermissionStatus", QVariant(), VoicePermission::answerFor(microphone, true)},
        {"requestCameraPermission", QVariant(), CameraPermission::currentAnswer()},
        {"getCameraPermissionStatus", QVariant(), CameraPermission::currentAnswer()},
    };
    for (const Case &c : cases) {
        const MethodResult result = callHostChannel(kPrivacy, c.method, c.argument);
        ASSERT_TRUE(result.isSuccess()) << c.method.toStdString();
        // toMap turns a value of another type into an empty map, so the type is checked first.
        EXPECT_EQ(result.value.typeId(), QMetaType::QVariantMap);
        EXPECT_EQ(result.value.toMap(), c.expected) << c.method.toStdString();
    }
    // Neither is a method of the channel; requestSpeech is an argument key of
    // requestVoicePermissions.
    for (const QString &method : {QStringLiteral("currentCameraPermissionStatus"), QStringLiteral("requestSpeech")})
        EXPECT_EQ(callHostChannel(kPrivacy, method).kind, MethodResult::Kind::NotImplemented);
}

TEST(PrivacyChannel, TheAppsCameraRequestGetsTheHostsAnswer)
{
    AppDelegate delegate;
    delegate.registerPrivacyChannel(nullptr);
    // A missing "camera" key would read as false, the same as a refusal.
    const bool granted = CameraPermission::currentAnswer().value(QStringLiteral("camera")).toBool();
    EXPECT_EQ(TestUtil::await(CameraCapturePermissions::ensureForCamera()), granted);
}

} // namespace

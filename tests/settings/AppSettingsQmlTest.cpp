/*
 * Checks the settings object that QML sees against a SettingsProvider built on fake services, and
 * runs the generator script in check mode. In the fixture tests, values travel both ways: property
 * writes end up in the provider's AppSettings record and in the saves the fake collects, while
 * provider updates come back as per-field signals and as changed QML bindings. The fixture fetches
 * the face from the provider's "settings" property, so SetUp must create the provider first.
 */
#include "providers/AppSettingsQml.h"
#include "support/FakeSettingsServices.h"

#include "support/SettingsProviderTestPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Members are destroyed in reverse order, so the provider goes before the fake services it was
// made from. The face is a plain pointer that the fixture never deletes.
struct QmlFaceFixture : ::testing::Test {
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    AppSettingsQml *face = nullptr;

    void SetUp() override
    {
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(5);
        face = provider->property("settings").value<AppSettingsQml *>();
        ASSERT_NE(face, nullptr);
    }
};

} // namespace

TEST(AppSettingsGenerator, CommittedFilesMatchTheFieldTable)
{
    QProcess gen;
    // Merging stderr into stdout lets readAll() show the script's error text in the failure
    // message.
    gen.setProcessChannelMode(QProcess::MergedChannels);
    const QString root = QDir(TestPaths::appSourceDir()).absoluteFilePath(u".."_s);
    gen.start(u"python3"_s, {root + u"/scripts/gen_app_settings.py"_s, u"--check"_s});
    ASSERT_TRUE(gen.waitForFinished(120000));
    EXPECT_EQ(gen.exitCode(), 0) << gen.readAll().toStdString();
}

TEST_F(QmlFaceFixture, WritesGoThroughTheOwnersRulesAndSaves)
{
    struct Case {
        const char *property;
        QVariant written;
        std::function<QVariant(const AppSettings &)> stored;
        QVariant expected;
    };
    const Case cases[] = {
        {"hideAvatars", false, [](const AppSettings &s) { return QVariant(s.hideAvatars); }, false},
        {"chatFontSize", 40.0, [](const AppSettings &s) { return QVariant(s.chatFontSize); }, 24.0},
        {"searchResultsCount", 8, [](const AppSettings &s) { return QVariant(s.searchResultsCount); }, qint64(8)},
        {"preferredUserName", u"  Ann "_s,
         [](const AppSettings &s) { return QVariant(s.preferredUserName.value_or(u"<none>"_s)); }, u"Ann"_s},
        {"preferredUserName", u"   "_s,
         [](const AppSettings &s) { return QVariant(s.preferredUserName.value_or(u"<none>"_s)); }, u"<none>"_s},
        {"aiExperienceLevel", QString(),
         [](const AppSettings &s) { return QVariant(s.aiExperienceLevel.value_or(u"<none>"_s)); }, u"<none>"_s},
        {"userAvatarPath", QString(),
         [](const AppSettings &s) { return QVariant(s.userAvatarPath.value_or(u"<none>"_s)); }, u"<none>"_s},
        {"expressionSpriteMode", u"sideways"_s, [](const AppSettings &s) { return QVariant(s.expressionSpriteMode); },
         u"both"_s},
    };
    for (const auto &c : cases) {
        // setProperty() returns false for a name that is not a declared property, so a misspelt
        // row stops here.
        ASSERT_TRUE(face->setProperty(c.property, c.written)) << c.property;
        EXPECT_EQ(c.stored(provider->settings()), c.expected) << c.property;
    }
    // Saving is delayed, so the pending save must be flushed before the fake's list is read. Only
    // the last save is checked, as it holds the outcome of all the writes.
    TestUtil::await(provider->flushPendingSave());
    ASSERT_FALSE(fake.saves.isEmpty());
    EXPECT_EQ(fake.saves.last().chatFontSize, 24.0);
    EXPECT_FALSE(fake.saves.last().hideAvatars);
}

TEST_F(QmlFaceFixture, OnlyTheChangedFieldSignals)
{
    QSignalSpy font(face, &AppSettingsQml::chatFontSizeChanged);
    QSignalSpy pitch(face, &AppSettingsQml::voicePitchChanged);
    QSignalSpy url(face, &AppSettingsQml::serverUrlChanged);
    provider->updateVoicePitch(1.5);
    EXPECT_EQ(pitch.count(), 1);
    EXPECT_EQ(font.count(), 0);
    EXPECT_EQ(url.count(), 0);
    EXPECT_DOUBLE_EQ(face->voicePitch(), 1.5);
    // A notification without a change stays quiet.
    provider->notifyListeners();
    EXPECT_EQ(pitch.count(), 1);
    // Read-only fields change from C++ and signal as well.
    SettingsProviderTestPeer::record(*provider) = provider->settings().copyWith({.serverUrl = u"http://127.0.0.1:9"_s});
    // Assigning the record through the test peer emits nothing by itself; this call makes the face
    // notice the new address.
    provider->notifyListeners();
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(face->serverUrl(), u"http://127.0.0.1:9"_s);
    EXPECT_FALSE(face->metaObject()->property(face->metaObject()->indexOfProperty("serverUrl")).isWritable());
}

TEST_F(QmlFaceFixture, QmlBindingsFollowAndWriteTypedValues)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nQtObject {\n property QtObject s\n"
                      " property real size: s ? s.chatFontSize : 0\n"
                      " property bool glass: s ? s.glassEffectsEnabled : false\n"
                      " function toggle() { s.glassEffectsEnabled = !s.glassEffectsEnabled }\n}\n",
                      QUrl(u"file:///parvel-test/Face.qml"_s));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    // The item is declared after the engine and component, so it is destroyed before them.
    std::unique_ptr<QObject> item(component.createWithInitialProperties({{u"s"_s, QVariant::fromValue(face)}}));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_DOUBLE_EQ(item->property("size").toDouble(), 14.0);
    provider->updateChatFontSize(18);
    EXPECT_DOUBLE_EQ(item->property("size").toDouble(), 18.0);
    // The call goes the whole way round: QML writes the property, the provider's record changes,
    // and the "glass" binding is evaluated again.
    QMetaObject::invokeMethod(item.get(), "toggle");
    EXPECT_TRUE(provider->settings().glassEffectsEnabled);
    EXPECT_TRUE(item->property("glass").toBool());
}

// The chat settings dialog's sections draw the dialog's values, which they look
// up by name: each sampling section its global line, its switch and its slider,
// the sections only some back-ends have hidden; the group block its switches.
#include "screens/chatsettings/ChatSettingsView.h"

#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace
{

// Gives the first match in the order madeFrom lists the objects, or null when nothing matches. An
// object without the property reads as an empty string, so an empty value would match objects that
// do not have the key; the callers here pass non-empty texts.
QObject *withProperty(QObject *root, const QString &type, const char *key, const QString &value)
{
    for (QObject *object : QuickItems::madeFrom(root, type))
        if (object->property(key).toString() == value) return object;
    return nullptr;
}

class ChatSettingsSections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt takes the graphics API only before the first QQuickWindow exists, so this is chosen
        // here and not after a view is built. The software renderer needs no GPU context.
        if (QGuiApplication::platformName() == u"offscreen"_s)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
};

TEST_F(ChatSettingsSections, SamplingSectionsDrawTheirValues)
{
    ChatSettingsView view;
    view.overrideTemperature = true;
    view.temperature = 1.25;
    view.temperatureText = u"1.25"_s;
    // The three global lines must differ from each other: each one is also the key by which its
    // section is found below.
    view.globalTemperature = u"Global: 0.70"_s;
    view.overrideTopK = false;
    view.globalTopK = u"Global: 40"_s;
    view.globalMinP = u"Global: 0.05"_s;
    view.showMinPAndContext = false;
    // QVariant::fromValue copies the view as it is now, so the fields have to be set before this
    // line.
    ShownQmlView shown(u"ChatSettingsSampling"_s, {{u"view"_s, QVariant::fromValue(view)}}, QSize(600, 1200));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();

    QObject *temperature = withProperty(shown.root, u"OverrideSection"_s, "subtitle", u"Global: 0.70"_s);
    ASSERT_NE(temperature, nullptr) << "the temperature section does not show its global value";
    EXPECT_TRUE(temperature->property("on").toBool());
    // Searched from the section and not from the root, so sliders of other sections do not count;
    // the size check also guards at(0).
    const QList<QObject *> sliders = QuickItems::madeFrom(temperature, u"SettingSlider"_s);
    ASSERT_EQ(sliders.size(), 1);
    EXPECT_DOUBLE_EQ(sliders.at(0)->property("value").toDouble(), 1.25);
    EXPECT_EQ(sliders.at(0)->property("valueText").toString(), u"1.25"_s);

    QObject *topK = withProperty(shown.root, u"OverrideSection"_s, "subtitle", u"Global: 40"_s);
    ASSERT_NE(topK, nullptr);
    EXPECT_FALSE(topK->property("on").toBool());
    QObject *minP = withProperty(shown.root, u"OverrideSection"_s, "subtitle", u"Global: 0.05"_s);
    // The hidden section must still exist: it is found first and only then checked for being
    // invisible.
    ASSERT_NE(minP, nullptr);
    EXPECT_FALSE(minP->property("visible").toBool()) << "min-p shows for a back-end without it";
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

TEST_F(ChatSettingsSections, TheGroupBlockSwitchesFollowTheirFlags)
{
    ChatSettingsView view;
    view.isGroupChat = true;
    view.parallelStreaming = true;
    view.respondToUserOnly = true;
    view.autoLoadUnload = false;
    ShownQmlView shown(u"ChatSettingsGroupBlock"_s, {{u"view"_s, QVariant::fromValue(view)}}, QSize(600, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();

    // The first three rows mirror flags set above. No flag is set for the fourth, which therefore
    // checks that its switch is off by default.
    const struct {
        QString title;
        bool checked;
    } cases[] = {{u"Parallel Streaming"_s, true},
                 {u"Reply to user only"_s, true},
                 {u"Auto Load/Unload"_s, false},
                 {u"Autonomous AI Conversations"_s, false}};
    for (const auto &c : cases) {
        QObject *row = withProperty(shown.root, u"SwitchBox"_s, "title", c.title);
        ASSERT_NE(row, nullptr) << c.title.toStdString();
        EXPECT_EQ(row->property("checked").toBool(), c.checked) << c.title.toStdString();
    }
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

} // namespace

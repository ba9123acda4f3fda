// The voice settings screen drawn in a window at a narrow (719 px, sheets) and
// a wide (1100 px, dialogs) size, with each of its sheets open; pictures go to
// build/screenshots/ for a person to look at. No QML warning is allowed.
#include "VoiceSettingsRig.h"

#include "support/SettledWindow.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"

#include "providers/ThemeProvider.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>

#include <functional>

using namespace Qt::StringLiterals;

namespace
{
// Builds the file name from the size, the sheet and an optional tag from the environment, which
// keeps the pictures of two runs apart. With the name "719-sheet-tts" and the tag "a" it is
// voice-settings-719-sheet-tts-a.png. Nothing is compared here.
void saveShot(QQuickView &view, const QString &name)
{
    const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
    QDir().mkpath(dir);
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    view.grabWindow().save(dir + u"/voice-settings-"_s + name + (tag.isEmpty() ? QString() : u'-' + tag) + u".png"_s);
}

// Recognises popups by class name, as Qt Quick's popup type isn't part of the public C++ API.
// Closed popups can remain in the object tree, so only visible ones count.
QList<QObject *> openPopups(QQuickView &view)
{
    QList<QObject *> out;
    for (QObject *o : view.contentItem()->findChildren<QObject *>())
        if (o->inherits("QQuickPopup") && o->property("visible").toBool()) out << o;
    return out;
}

// Asks the open popups to close and then waits, because a popup with a closing transition stays
// visible until that ends. Going on too early would leave it in the next picture and in the next
// count.
void closePopups(QQuickView &view)
{
    for (QObject *popup : openPopups(view))
        QMetaObject::invokeMethod(popup, "close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return openPopups(view).isEmpty(); }, 5000)) << "a sheet stays open";
}

// Accepts a null root and then returns null, so callers check the result once, whichever part was
// absent.
QObject *named(QObject *root, const QString &name)
{
    return root ? root->findChild<QObject *>(name) : nullptr;
}
} // namespace

// Hands the rig's settings object to the QML screen, so a change() made by a test reaches the
// screen while it is shown.
class VoiceSettingsView : public VoiceSettingsRig
{
protected:
    // Walks through the screen at one size. An assertion in here ends only this call, so the other
    // size is still drawn. The walk leaves "kokoro" stored, and a second call in the same test
    // therefore starts with that engine.
    void drawAt(int width, int height, const QString &size)
    {
        ShownQmlView shown(u"VoiceSettingsScreen"_s, {{u"settingsProvider"_s, QVariant::fromValue(settings.get())}},
                           QSize(width, height));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        saveShot(shown.view, size);
        // Every sheet of the screen, one after the other.
        for (const char *kind : {"tts", "stt", "sttLanguage", "speaker", "elevenLabsModel", "grokVoice"}) {
            // A QML function with untyped parameters takes QVariant arguments, so the string is
            // wrapped in one; otherwise the call by name wouldn't find the function.
            QMetaObject::invokeMethod(shown.root, "openPicker", Q_ARG(QVariant, QString::fromLatin1(kind)));
            ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
            // None would mean that this kind opened nothing, and two that the sheet before it is
            // still there.
            EXPECT_EQ(openPopups(shown.view).size(), 1) << kind;
            saveShot(shown.view, size + u"-sheet-"_s + QString::fromLatin1(kind));
            closePopups(shown.view);
        }
        QMetaObject::invokeMethod(shown.root, "openKeySheet", Q_ARG(QVariant, u"elevenlabs"_s), Q_ARG(QVariant, false));
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        saveShot(shown.view, size + u"-sheet-key"_s);
        closePopups(shown.view);
        QObject *modelRow = named(shown.root, u"voiceListeningModelRow"_s);
        ASSERT_NE(modelRow, nullptr);
        // Emits the row's signal by name instead of sending a mouse event, so the row doesn't have
        // to be scrolled into view.
        QMetaObject::invokeMethod(modelRow, "clicked");
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        saveShot(shown.view, size + u"-sheet-whisper"_s);
        closePopups(shown.view);

        // The downloaded-voice rows and the advanced card opened.
        AppSettings::Changes c;
        // Switched while the screen is shown, so the rows for downloaded voices have to appear
        // without a reload. The row for the packs is looked up only after this.
        c.voiceTtsProvider = u"kokoro"_s;
        change(c);
        QObject *toggle = named(shown.root, u"voiceAdvancedToggle"_s);
        ASSERT_NE(toggle, nullptr);
        QMetaObject::invokeMethod(toggle, "clicked");
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        QObject *scroll = named(shown.root, u"voiceSettingsScroll"_s);
        ASSERT_NE(scroll, nullptr);
        scroll->setProperty("contentY", 520);
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        saveShot(shown.view, size + u"-kokoro-advanced"_s);
        QObject *packsRow = named(shown.root, u"voicePacksRow"_s);
        ASSERT_NE(packsRow, nullptr);
        QMetaObject::invokeMethod(packsRow, "clicked");
        ASSERT_TRUE(SettledWindow::waitSettled(shown.view));
        saveShot(shown.view, size + u"-sheet-packs"_s);
        closePopups(shown.view);
        // Checked last, so it covers warnings from all the sheets opened above.
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
};

TEST_F(VoiceSettingsView, DrawsNarrowAndWideWithEverySheet)
{
    // The theme is held by a shared instance, so it is set before each drawing. Narrow is drawn
    // dark and wide light, which covers both themes in two passes.
    ThemeProvider::instance().setThemeMode(u"dark"_s);
    drawAt(719, 900, u"719"_s);
    ThemeProvider::instance().setThemeMode(u"light"_s);
    drawAt(1100, 800, u"1100"_s);
}

// The speed slider of a cloud voice (which Kokoro has no part in) is the
// speech speed, not "Kokoro Speed".
TEST_F(VoiceSettingsView, TheSpeedSliderOfACloudVoiceNamesNoOtherEngine)
{
    AppSettings::Changes c;
    c.voiceTtsProvider = u"elevenlabs"_s;
    change(c);
    ShownQmlView shown(u"VoiceSettingsScreen"_s, {{u"settingsProvider"_s, QVariant::fromValue(settings.get())}},
                       QSize(1100, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *toggle = named(shown.root, u"voiceAdvancedToggle"_s);
    ASSERT_NE(toggle, nullptr);
    QMetaObject::invokeMethod(toggle, "clicked");
    QQuickItem *slider = nullptr;
    // Items as drawn: a repeater's rows are child items, not children.
    const std::function<QQuickItem *(QQuickItem *)> speedSlider = [&](QQuickItem *item) -> QQuickItem * {
        // A hidden item ends the search of its whole branch, so a slider inside a collapsed card
        // isn't taken as shown.
        if (!item || !item->isVisible()) return nullptr;
        // The icon alone could belong to another kind of item, so the item must also have a
        // valueText property. An invalid value means that the property doesn't exist, while an
        // empty text still counts.
        if (item->property("icon").toString() == u"speed"_s && item->property("valueText").isValid()) return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = speedSlider(child)) return found;
        return nullptr;
    };
    // The rows may be created some time after the click, so the search is repeated for up to five
    // seconds. The assignment inside the condition keeps the item that was found for the check
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (slider = speedSlider(shown.view.contentItem())) != nullptr; }, 5000));
    EXPECT_EQ(slider->property("label").toString(), u"Speech Speed"_s);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

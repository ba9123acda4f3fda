// In German, a server that cannot be reached is explained in German from end
// to end: the user adds LM Studio at an address where nothing listens, through
// the Settings' add-server sheet, and the sheet's message, its details in
// parentheses included, is German.
#include "ComposedApp.h"

#include "l10n/MessageCatalogue.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

// The expected wording is looked up by key in the German catalogue, so rewording a translation
// needs no change in the test. text() gives a pointer, and null becomes an empty string.
QString germanText(const char *key)
{
    const QString *text = MessageCatalogue::forLanguage(QStringLiteral("de")).text(QString::fromLatin1(key));
    return text ? *text : QString();
}

class GermanTransportError : public ComposedApp
{
protected:
    // The language is held by the AppLocalizations singleton, which outlives the fixture. Without
    // the reset, later tests in the same process would start out in German.
    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }
    // The text input inside a form field.
    static QQuickItem *inputOf(QQuickItem *field)
    {
        // The editor is recognised by its cursorPosition property, which Qt Quick's text inputs
        // have, so the search depends on neither an object name nor the field's inner layout.
        return findItem(field, [](QQuickItem *item) {
            return item->isVisible() && item->metaObject()->indexOfProperty("cursorPosition") >= 0;
        });
    }
};

TEST_F(GermanTransportError, AnUnreachableServerIsExplainedInGermanDetailsIncluded)
{
    QmlWarningCapture warnings;
    // The locale is stored before the app starts, so German comes from the stored setting, as it
    // would for a user. The check after the start stops the test early if it was not taken up.
    storeLocale("de");
    startApp();
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
    QQuickItem *rail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000));
    WindowInput::click(*view, rail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("shellSettings") != nullptr; }, 10000));
    dismissGetReady(3000);
    closeModelSheet();

    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = shown("serverRow_add")) != nullptr; }, 10000));
    tap(add);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = shown("addServerTile_lmStudio")) != nullptr; }, 20000));
    tap(tile);
    QQuickItem *address = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (address = shown("serverAddressField")) != nullptr; }, 20000));
    QTest::qWait(300);
    QQuickItem *input = inputOf(address);
    ASSERT_NE(input, nullptr);
    WindowInput::click(*view, input);
    // Selecting everything first makes the typed address replace whatever the field already holds
    // instead of being inserted into it.
    WindowInput::key(*view, Qt::Key_A, Qt::ControlModifier);
    // A closed port on the loopback address refuses the connection at once, which leads to the
    // "refused" wording and not to a timeout.
    typeKeys(QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()));
    tap(shown("serverConnectButton"));

    // The sheet says why in German, and its details too.
    const QString sentence = germanText("transportRefused");
    QQuickItem *message = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The match is on part of the text, because the same item also holds the details after
            // the sentence.
            message = findItem(view->contentItem(), [&](QQuickItem *item) {
                return item->isVisible() && item->property("text").toString().contains(sentence);
            });
            return message != nullptr;
        },
        20000))
        << "no German explanation of the refused connection";
    const QString text = message->property("text").toString();
    EXPECT_TRUE(text.contains(germanText("transportDetailRefused"))) << text.toStdString();
    // Ignoring case, "refused" also catches "Connection Refused". The German "Verbindung" matches
    // none of these words.
    for (const char *english : {"Connection refused", "Connection failed", "refused", "Connection"})
        EXPECT_FALSE(text.contains(QLatin1String(english), Qt::CaseInsensitive))
            << "English in the German message: " << text.toStdString();
    screenshot(QStringLiteral("app-de-server-refused"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace

// The app in German, as a German user sees it: the home screen with a chat
// that has no reply yet and an empty chat beside it, with its greeting,
// starter cards and composer, and the composer's attachment menu and context
// line. Every text the catalogue gives in both languages shows in German; the
// starter cards and the row's subtitle follow a change of language at once.
#include "ComposedApp.h"

#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"
#include "support/QmlWarningCapture.h"

using namespace ComposedAppSupport;

namespace
{

QString de(const char *key)
{
    const QString *text = MessageCatalogue::forLanguage(QStringLiteral("de")).text(QString::fromLatin1(key));
    return text ? *text : QString();
}

QString current(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

struct StarterCard {
    const char *title;
    const char *subtitle;
    const char *pill;
};

// The desktop row's cards by their keys, in order.
const StarterCard kDesktopCards[] = {
    {"starterChatFiles", "starterChatFilesSubtitle", "starterAttach"},
    {"starterTranslate", "starterTranslateSubtitle", "starterTranslate"},
    {"transcribe", "starterTranscribeSubtitle", "transcribe"},
    {"newPersonaLabel", "starterNewPersonaSubtitle", "createLabel"},
};

class GermanTexts : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        const nlohmann::ordered_json settings{
            {"hasCompletedOnboarding", true},
            {"fullWidthAssistantNudgeShown", true},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
            {"locale", "de"},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(settings.dump()));
    }

    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }

    // The app in German with a chat that has only the user's message (its row
    // has no reply to show), then a new empty chat opened by its button.
    void openEmptyChatBesideAnUnansweredOne(QSize size)
    {
        startApp(size);
        if (HasFatalFailure()) return;
        ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
        connectJan(true);
        store(QStringLiteral("unanswered"), QStringLiteral("New Chat"),
              {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hallo"), 1)});
        QQuickItem *button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown("homeNewChatButton")) != nullptr; }, 10000));
        QuickItems::click(*view, button);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return screenModel() && chat()->currentConversationId() != QLatin1String("unanswered") &&
                       !chat()->currentConversationId().isEmpty() && chat()->currentMessages().isEmpty();
            },
            15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return starterCards() != nullptr; }, 10000)) << "no starter cards";
    }

    QQuickItem *starterCards() const
    {
        for (QObject *object : QuickItems::madeFrom(view->contentItem(), QStringLiteral("DesktopChatStarterCards"))) {
            auto *item = qobject_cast<QQuickItem *>(object);
            if (item && item->isVisible() && item->width() > 0) return item;
        }
        return nullptr;
    }

    // The texts of the cards' Text items, card by card in the row's order.
    QList<QStringList> cardTexts() const
    {
        QList<QPair<qreal, QStringList>> cards;
        QQuickItem *row = starterCards();
        if (!row) return {};
        for (QQuickItem *card : row->childItems()) {
            if (!card->isVisible() || card->width() <= 0) continue;
            QStringList texts;
            for (QObject *object : QuickItems::allObjects(card))
                if (QString::fromLatin1(object->metaObject()->className()) == QLatin1String("QQuickText") &&
                    qobject_cast<QQuickItem *>(object)->isVisible())
                    texts.append(object->property("text").toString());
            if (!texts.isEmpty()) cards.append({card->x(), texts});
        }
        std::sort(cards.begin(), cards.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<QStringList> out;
        for (const auto &card : cards)
            out.append(card.second);
        return out;
    }

    // The conversation row whose title is `title`, or null.
    QQuickItem *rowTitled(const QString &title) const
    {
        for (QObject *object : QuickItems::madeFrom(view->contentItem(), QStringLiteral("HomeConversationRow"))) {
            auto *row = qobject_cast<QQuickItem *>(object);
            if (row && row->isVisible() && row->property("title").toString() == title) return row;
        }
        return nullptr;
    }

    // Every text, label, title, subtitle, placeholder and tooltip the window
    // shows, but for the rail's (fixed English by design).
    QStringList shownTexts() const
    {
        QSet<QObject *> rail;
        for (QObject *object : QuickItems::madeFrom(view->contentItem(), QStringLiteral("DesktopNavRail")))
            for (QObject *inside : QuickItems::allObjects(object))
                rail.insert(inside);
        QStringList texts;
        for (QObject *object : QuickItems::allObjects(view->contentItem())) {
            auto *item = qobject_cast<QQuickItem *>(object);
            if (!item || !item->isVisible() || rail.contains(object)) continue;
            if (QString::fromLatin1(object->metaObject()->className()).startsWith(QLatin1String("AppIcon")))
                continue; // an icon's name
            for (const char *property : {"text", "label", "title", "subtitle", "placeholderText", "tooltip"}) {
                const QString value = item->property(property).toString();
                if (!value.isEmpty() && !texts.contains(value)) texts.append(value);
            }
        }
        return texts;
    }

    // The shown texts that are an English catalogue text with another German
    // one, and no German text of any key.
    QStringList englishLeftovers() const
    {
        const MessageCatalogue &english = MessageCatalogue::forLanguage(QStringLiteral("en"));
        const MessageCatalogue &german = MessageCatalogue::forLanguage(QStringLiteral("de"));
        QSet<QString> germanTexts;
        for (auto it = german.texts().cbegin(); it != german.texts().cend(); ++it)
            germanTexts.insert(it.value());
        QSet<QString> englishOnly;
        for (auto it = english.texts().cbegin(); it != english.texts().cend(); ++it) {
            const QString *inGerman = german.text(it.key());
            if (inGerman && *inGerman != it.value() && !germanTexts.contains(it.value()))
                englishOnly.insert(it.value());
        }
        QStringList leftovers;
        for (const QString &text : shownTexts())
            if (englishOnly.contains(text)) leftovers.append(text);
        return leftovers;
    }
};

TEST_F(GermanTexts, TheHomeScreenAndTheEmptyChatShowNoEnglishText)
{
    QmlWarningCapture warnings;
    openEmptyChatBesideAnUnansweredOne({1280, 820});
    if (HasFatalFailure()) return;
    screenshot(QStringLiteral("german-empty-chat"));

    // The chat without a reply: its row's subtitle is the catalogue's, in German.
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = rowTitled(de("newChat"))) != nullptr; }, 5000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(row->property("subtitle").toString().toStdString(), de("newChatSubtitle").toStdString());

    // The four cards, each with its German title, subtitle and pill.
    const QList<QStringList> cards = cardTexts();
    ASSERT_EQ(cards.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const StarterCard &c = kDesktopCards[i];
        for (const char *key : {c.title, c.subtitle, c.pill})
            EXPECT_TRUE(cards.at(i).contains(de(key)))
                << "card " << i << " lacks " << key << " (" << de(key).toStdString()
                << "): " << cards.at(i).join(QStringLiteral(" | ")).toStdString();
    }
    // None of the texts that stayed English in German before.
    const QStringList shown = shownTexts();
    for (const char *english :
         {"Chat Files", "Translate", "Paste text and convert", "Audio → text + Q&A", "AI avatar + prompt", "New chat",
          "Greetings!", "How may I assist you today?", "Voice input"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(english))) << english << " is shown in English";
    EXPECT_TRUE(shown.contains(de("emptyChatGreetingTitle")));
    EXPECT_TRUE(shown.contains(de("emptyChatGreetingSubtitle")));
    EXPECT_EQ(englishLeftovers(), QStringList()) << shown.join(QStringLiteral(" | ")).toStdString();

    // The context line of the opened meter.
    QQuickItem *percent = QuickItems::findShownWith(rootItem(), "text", QStringLiteral("0%"));
    ASSERT_NE(percent, nullptr);
    QuickItems::click(*view, percent);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &text : shownTexts())
                if (text.startsWith(de("contextUsageLine").section(u'{', 0, 0))) return true;
            return false;
        },
        5000))
        << "no German context line: " << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(englishLeftovers(), QStringList());

    // The attachment menu, opened by the Chat Files card.
    QQuickItem *chatFiles = QuickItems::findShownWith(starterCards(), "text", de("starterChatFiles"));
    ASSERT_NE(chatFiles, nullptr);
    QuickItems::click(*view, chatFiles);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains(de("attachDocuments")); }, 5000))
        << "the attachment menu did not open: " << shownTexts().join(QStringLiteral(" | ")).toStdString();
    screenshot(QStringLiteral("german-attachment-menu"));
    EXPECT_EQ(englishLeftovers(), QStringList());
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_F(GermanTexts, TheStarterCardsAndTheRowFollowAChangeOfLanguage)
{
    openEmptyChatBesideAnUnansweredOne({1280, 820});
    if (HasFatalFailure()) return;
    ASSERT_NE(rowTitled(de("newChat")), nullptr);

    AppSettings s = settings()->settings;
    s.locale = QStringLiteral("fr");
    TestUtil::await(settings()->updateSettings(s));
    ASSERT_TRUE(QTest::qWaitFor([] { return AppLocalizations::instance().localeName() == QLatin1String("fr"); }, 5000));

    QQuickItem *row = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (row = rowTitled(current("newChat"))) != nullptr; }, 5000))
        << "the row keeps its German title";
    if (row) EXPECT_EQ(row->property("subtitle").toString().toStdString(), current("newChatSubtitle").toStdString());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QStringList> cards = cardTexts();
            return cards.size() == 4 && cards.at(0).contains(current("starterChatFiles")) &&
                   cards.at(1).contains(current("starterTranslateSubtitle"));
        },
        5000))
        << "the cards keep their German texts";
}

} // namespace

// The app in German, as a German user sees it: the home screen with a chat
// that has no reply yet and an empty chat beside it, with its greeting,
// starter cards and composer, and the composer's attachment menu and context
// line. Every text the catalogue gives in both languages shows in German; the
// starter cards, the row's subtitle and the context line follow a change of
// language at once; at 900 x 700 and in a phone-sized window the starters'
// texts fit in every language.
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

// At 900 x 700 the cards, in German and in every other language, keep their
// titles whole on one line and their subtitles within two; the pill and the
// icon never overlap.
TEST_F(GermanTexts, At900By700TheStarterCardsAreNotCutOffInAnyLanguage)
{
    openEmptyChatBesideAnUnansweredOne({900, 700});
    if (HasFatalFailure()) return;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("fr"),
                                    QStringLiteral("es"), QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        AppSettings s = settings()->settings;
        s.locale = language;
        TestUtil::await(settings()->updateSettings(s));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<QStringList> cards = cardTexts();
                return AppLocalizations::instance().localeName() == language && cards.size() == 4 &&
                       cards.at(0).contains(current("starterChatFiles"));
            },
            5000));
        QTest::qWait(200);
        screenshot(QStringLiteral("starter-cards-900-") + language);
        QQuickItem *row = starterCards();
        ASSERT_NE(row, nullptr);
        for (QQuickItem *card : row->childItems()) {
            if (!card->isVisible() || card->width() <= 0) continue;
            int texts = 0;
            for (QObject *object : QuickItems::allObjects(card)) {
                auto *text = qobject_cast<QQuickItem *>(object);
                if (!text || !text->isVisible() ||
                    QString::fromLatin1(object->metaObject()->className()) != u"QQuickText")
                    continue;
                ++texts;
                const std::string shown = text->property("text").toString().toStdString();
                EXPECT_FALSE(text->property("truncated").toBool()) << "\"" << shown << "\" is cut off";
                const QRectF inCard = text->mapRectToItem(card, QRectF(0, 0, text->width(), text->height()));
                EXPECT_GE(inCard.left(), 0) << shown;
                EXPECT_LE(inCard.left() + text->property("contentWidth").toReal(), card->width())
                    << "\"" << shown << "\" runs out of its card";
            }
            EXPECT_GE(texts, 2) << "a card without its title and subtitle";
            // The icon's square, the pill and the texts' column stand apart.
            QList<QRectF> parts;
            for (QQuickItem *part : card->childItems())
                if (part->isVisible() && part->width() > 0 && part->height() > 0)
                    parts.append(QRectF(part->x(), part->y(), part->width(), part->height()));
            for (qsizetype i = 0; i < parts.size(); ++i)
                for (qsizetype j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE(parts.at(i).intersects(parts.at(j)))
                        << "parts of a card overlap: " << cardTexts().at(0).join(u'|').toStdString();
        }
    }
}

// In a phone-sized window the new chat's strip of starter tiles is German,
// Audio Chat and the Transcribe tile's pill too, and no tile cuts its title.
TEST_F(GermanTexts, InAPhoneSizedWindowTheStarterTilesAreGerman)
{
    QmlWarningCapture warnings;
    startApp({420, 820});
    if (HasFatalFailure()) return;
    connectJan(true);
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown("homeNewChatButton")) != nullptr; }, 10000));
    QuickItems::click(*view, button);
    QQuickItem *strip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *object : QuickItems::madeFrom(view->contentItem(), QStringLiteral("ChatStarterTiles"))) {
                auto *item = qobject_cast<QQuickItem *>(object);
                if (item && item->isVisible() && item->width() > 0) strip = item;
            }
            return strip != nullptr;
        },
        15000))
        << "no starter tiles";
    QTest::qWait(500);
    screenshot(QStringLiteral("german-phone-tiles"));

    struct Tile {
        const char *title, *subtitle, *pill;
    };
    const Tile tiles[] = {
        {"starterChatFiles", "starterChatFilesSubtitle", "starterAttach"},
        {"starterTranslate", "starterTranslateSubtitle", "generatedImagesPrompt"},
        {"transcribe", "starterTranscribeSubtitle", "starterOnDevice"},
        {"starterAudioChat", "voiceMode", "starterMode"},
        {"newPersonaLabel", "starterNewPersonaSubtitle", "createLabel"},
    };
    const QVariantList model = strip->property("model").toList();
    ASSERT_EQ(model.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QVariantMap tile = model.at(i).toMap();
        EXPECT_EQ(tile.value(QStringLiteral("title")).toString().toStdString(), de(tiles[i].title).toStdString());
        EXPECT_EQ(tile.value(QStringLiteral("subtitle")).toString().toStdString(), de(tiles[i].subtitle).toStdString());
        EXPECT_EQ(tile.value(QStringLiteral("pillLabel")).toString().toStdString(), de(tiles[i].pill).toStdString());
    }
    EXPECT_EQ(englishLeftovers(), QStringList());

    // A tile's title, subtitle or pill that English shows whole is whole in
    // every language too (the strip's tiles have one line for each).
    auto cutTexts = [&] {
        QSet<QString> cut;
        for (QObject *object : QuickItems::allObjects(strip)) {
            auto *text = qobject_cast<QQuickItem *>(object);
            if (!text || QString::fromLatin1(object->metaObject()->className()) != u"QQuickText") continue;
            QQuickItem *tile = text;
            while (tile && !tile->property("modelData").isValid())
                tile = tile->parentItem();
            if (!tile) continue;
            const QVariantMap data = tile->property("modelData").toMap();
            const QString shown = text->property("text").toString();
            for (const char *role : {"title", "subtitle", "pillLabel"})
                if (data.value(QString::fromLatin1(role)).toString() == shown && text->property("truncated").toBool())
                    cut.insert(data.value(QStringLiteral("type")).toString() + u'.' + QString::fromLatin1(role));
        }
        return cut;
    };
    QMap<QString, QSet<QString>> cutIn;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"),
                                    QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("zh")}) {
        AppSettings s = settings()->settings;
        s.locale = language;
        TestUtil::await(settings()->updateSettings(s));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QVariantList tilesNow = strip->property("model").toList();
                return AppLocalizations::instance().localeName() == language && !tilesNow.isEmpty() &&
                       tilesNow.at(0).toMap().value(QStringLiteral("title")).toString() == current("starterChatFiles");
            },
            5000))
            << language.toStdString();
        QTest::qWait(200);
        cutIn.insert(language, cutTexts());
    }
    for (auto it = cutIn.cbegin(); it != cutIn.cend(); ++it) {
        const QSet<QString> worse = it.value() - cutIn.value(QStringLiteral("en"));
        QStringList list(worse.begin(), worse.end());
        list.sort();
        EXPECT_TRUE(worse.isEmpty()) << it.key().toStdString() << " cuts what English shows whole: "
                                     << list.join(QStringLiteral(", ")).toStdString();
    }
    // Titles and pills are whole in English already.
    for (const QString &cut : cutIn.value(QStringLiteral("en")))
        EXPECT_TRUE(cut.endsWith(QLatin1String(".subtitle"))) << cut.toStdString() << " is cut in English";
    EXPECT_EQ(englishLeftovers(), QStringList());
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_F(GermanTexts, TheStarterCardsAndTheRowFollowAChangeOfLanguage)
{
    openEmptyChatBesideAnUnansweredOne({1280, 820});
    if (HasFatalFailure()) return;
    ASSERT_NE(rowTitled(de("newChat")), nullptr);
    QQuickItem *percent = QuickItems::findShownWith(rootItem(), "text", QStringLiteral("0%"));
    ASSERT_NE(percent, nullptr);
    QuickItems::click(*view, percent); // opens the meter's context line
    auto showsLineOf = [&](const QString &line) {
        const QString lead = line.section(u'{', 0, 0);
        for (const QString &text : shownTexts())
            if (text.startsWith(lead)) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsLineOf(de("contextUsageLine")); }, 5000));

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLineOf(current("contextUsageLine")); }, 5000))
        << "the context line keeps its German words";
}

} // namespace

// The app in German, as a German user sees it: the home screen with a chat
// that has no reply yet and an empty chat beside it, with its greeting,
// starter cards and composer, and the composer's attachment menu and context
// line. Every text the catalogue gives in both languages shows in German; the
// starters' quoted texts and the greeting are fixed English and stay so. The
// starter cards, the row's subtitle and the context line follow a change of
// language at once; at 900 x 700 and in a phone-sized window the starters'
// texts fit in every language.
#include "ComposedApp.h"

#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"
#include "support/QmlWarningCapture.h"

#include <QSet>

#include <iterator>
#include <span>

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

// A starter's text: its English words and, when it is translated, its key.
struct StarterText {
    const char *english;
    const char *key; // null: fixed English in every language

    QString in(const QString &language) const
    {
        if (!key) return QString::fromUtf8(english);
        const QString *text = MessageCatalogue::forLanguage(language).text(QString::fromLatin1(key));
        return text ? *text : QString();
    }
};

struct Starter {
    StarterText title, subtitle, pill;
};

constexpr const char *kFixed = nullptr;

// The desktop row's cards, in order.
const Starter kDesktopCards[] = {
    {{"Chat Files", kFixed}, {"PDF, MD, Excel, CSV…", kFixed}, {"Attach", "starterAttach"}},
    {{"Translate", kFixed}, {"Paste text and convert", kFixed}, {"Translate", kFixed}},
    {{"Transcribe", "transcribe"}, {"Audio → text + Q&A", kFixed}, {"Transcribe", "transcribe"}},
    {{"New Persona", "newPersonaLabel"}, {"AI avatar + prompt", kFixed}, {"Create", "createLabel"}},
};

// The phone strip's tiles without Images, in order.
const Starter kPhoneTiles[] = {
    {{"Chat Files", kFixed}, {"PDF, MD, Excel, CSV…", kFixed}, {"Attach", "starterAttach"}},
    {{"Translate", kFixed}, {"Paste text and convert", kFixed}, {"Prompt", "generatedImagesPrompt"}},
    {{"Transcribe", "transcribe"}, {"Audio → text + Q&A", kFixed}, {"OnDevice", kFixed}},
    {{"Audio Chat", kFixed}, {"Voice Mode", "voiceMode"}, {"Mode", "starterMode"}},
    {{"New Persona", "newPersonaLabel"}, {"AI avatar + prompt", kFixed}, {"Create", "createLabel"}},
};

// The empty chat's greeting, fixed English.
const char *const kGreeting[] = {"Greetings!", "How may I assist you today?"};

// Every fixed English text of the empty chat: shown in German by design.
QSet<QString> fixedEnglishTexts()
{
    QSet<QString> fixed;
    for (const auto &table : {std::span<const Starter>(kDesktopCards), std::span<const Starter>(kPhoneTiles)})
        for (const Starter &s : table)
            for (const StarterText &t : {s.title, s.subtitle, s.pill})
                if (!t.key) fixed.insert(QString::fromUtf8(t.english));
    for (const char *text : kGreeting)
        fixed.insert(QString::fromUtf8(text));
    return fixed;
}

// What differs between the strip's model and its tiles in `language`, one
// line each; empty when every tile reads as it should.
QStringList tileMismatches(const QVariantList &model, const QString &language)
{
    if (model.size() != qsizetype(std::size(kPhoneTiles))) return {QStringLiteral("%1 tiles").arg(model.size())};
    QStringList mismatches;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const QVariantMap tile = model.at(i).toMap();
        const Starter &want = kPhoneTiles[i];
        const std::pair<const char *, const StarterText &> roles[] = {
            {"title", want.title}, {"subtitle", want.subtitle}, {"pillLabel", want.pill}};
        for (const auto &[role, text] : roles) {
            const QString shown = tile.value(QString::fromLatin1(role)).toString();
            if (shown != text.in(language) || shown.isEmpty())
                mismatches.append(QStringLiteral("tile %1 %2: \"%3\", not \"%4\"")
                                      .arg(i)
                                      .arg(QString::fromLatin1(role), shown, text.in(language)));
        }
    }
    return mismatches;
}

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

    // The app's language, chosen in the settings as the user chooses it.
    void chooseLanguage(const QString &language)
    {
        AppSettings s = settings()->settings();
        s.locale = language;
        TestUtil::await(settings()->updateSettings(s));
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

    // What differs between the row's cards and their texts in `language`, one
    // line each: a card shows its title and subtitle and, when `withPills` or
    // when it has room for it, its pill, and nothing else.
    QStringList cardMismatches(const QString &language, bool withPills) const
    {
        const QList<QStringList> cards = cardTexts();
        if (cards.size() != qsizetype(std::size(kDesktopCards))) return {QStringLiteral("%1 cards").arg(cards.size())};
        QStringList mismatches;
        for (qsizetype i = 0; i < cards.size(); ++i) {
            const Starter &want = kDesktopCards[i];
            const QStringList &shown = cards.at(i);
            const QStringList expected{want.title.in(language), want.subtitle.in(language), want.pill.in(language)};
            for (qsizetype t = 0; t < (withPills ? 3 : 2); ++t)
                if (expected.at(t).isEmpty() || !shown.contains(expected.at(t)))
                    mismatches.append(QStringLiteral("card %1 lacks \"%2\"").arg(i).arg(expected.at(t)));
            for (const QString &text : shown)
                if (!expected.contains(text))
                    mismatches.append(QStringLiteral("card %1 shows \"%2\"").arg(i).arg(text));
        }
        return mismatches;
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
    // one, and no German text of any key; the fixed English texts aside.
    QStringList englishLeftovers() const
    {
        const QSet<QString> fixed = fixedEnglishTexts();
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
            if (englishOnly.contains(text) && !fixed.contains(text)) leftovers.append(text);
        return leftovers;
    }
};

TEST_F(GermanTexts, TheHomeScreenAndTheEmptyChatAreGermanButForTheirFixedEnglishTexts)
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

    // The four cards: their keyed texts German, their quoted ones English as
    // they stand, the pills all in place.
    EXPECT_EQ(cardMismatches(QStringLiteral("de"), true), QStringList());
    for (const Starter &card : kDesktopCards)
        for (const StarterText &t : {card.title, card.subtitle, card.pill})
            if (t.key) {
                EXPECT_NE(t.in(QStringLiteral("de")).toStdString(), t.english) << t.key << " reads as English";
            }
    // The greeting is English; the composer's tooltip and the others German.
    const QStringList shown = shownTexts();
    for (const char *greeting : kGreeting)
        EXPECT_TRUE(shown.contains(QString::fromUtf8(greeting))) << greeting << " is not shown as it stands";
    EXPECT_TRUE(shown.contains(de("voiceInput"))) << shown.join(QStringLiteral(" | ")).toStdString();
    for (const char *english : {"New chat", "Voice input", "Attach", "New Persona", "Create"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(english))) << english << " is shown in English";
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
    QQuickItem *chatFiles = QuickItems::findShownWith(starterCards(), "text", QStringLiteral("Chat Files"));
    ASSERT_NE(chatFiles, nullptr);
    QuickItems::click(*view, chatFiles);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains(de("attachDocuments")); }, 5000))
        << "the attachment menu did not open: " << shownTexts().join(QStringLiteral(" | ")).toStdString();
    screenshot(QStringLiteral("german-attachment-menu"));
    EXPECT_EQ(englishLeftovers(), QStringList());
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// At 900 x 700 the cards, in German and in every other language, show their
// texts in that language (the quoted ones English), keep their titles whole on
// one line and their subtitles within two; the pill and the icon never overlap.
TEST_F(GermanTexts, At900By700TheStarterCardsAreNotCutOffInAnyLanguage)
{
    openEmptyChatBesideAnUnansweredOne({900, 700});
    if (HasFatalFailure()) return;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("fr"),
                                    QStringLiteral("es"), QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        chooseLanguage(language);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return AppLocalizations::instance().localeName() == language &&
                       cardMismatches(language, false).isEmpty();
            },
            5000))
            << cardMismatches(language, false).join(QStringLiteral("; ")).toStdString();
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
            // The icon's square, the pill and the texts' column stand apart
            // (the keyboard's stop fills the card and draws only its focus ring).
            QList<QRectF> parts;
            for (QQuickItem *part : card->childItems())
                if (part->isVisible() && part->width() > 0 && part->height() > 0 &&
                    part->objectName() != QLatin1String("keyTap"))
                    parts.append(QRectF(part->x(), part->y(), part->width(), part->height()));
            for (qsizetype i = 0; i < parts.size(); ++i)
                for (qsizetype j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE(parts.at(i).intersects(parts.at(j)))
                        << "parts of a card overlap: " << cardTexts().at(0).join(u'|').toStdString();
        }
    }
}

// In a phone-sized window the new chat's strip of starter tiles shows its
// keyed texts in German and its quoted ones in English, in every language the
// tiles read as that language has them, and no tile cuts its title.
TEST_F(GermanTexts, InAPhoneSizedWindowTheStarterTilesReadAsEachLanguageHasThem)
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

    EXPECT_EQ(tileMismatches(strip->property("model").toList(), QStringLiteral("de")), QStringList());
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
        chooseLanguage(language);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return AppLocalizations::instance().localeName() == language &&
                       tileMismatches(strip->property("model").toList(), language).isEmpty();
            },
            5000))
            << language.toStdString() << ": "
            << tileMismatches(strip->property("model").toList(), language).join(QStringLiteral("; ")).toStdString();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowTitled(de("newChat")) != nullptr; }, 5000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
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

    chooseLanguage(QStringLiteral("fr"));
    ASSERT_TRUE(QTest::qWaitFor([] { return AppLocalizations::instance().localeName() == QLatin1String("fr"); }, 5000));

    QQuickItem *row = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (row = rowTitled(current("newChat"))) != nullptr; }, 5000))
        << "the row keeps its German title";
    if (row) {
        EXPECT_EQ(row->property("subtitle").toString().toStdString(), current("newChatSubtitle").toStdString());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return cardMismatches(QStringLiteral("fr"), true).isEmpty(); }, 5000))
        << "the cards do not read as in French: "
        << cardMismatches(QStringLiteral("fr"), true).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLineOf(current("contextUsageLine")); }, 5000))
        << "the context line keeps its German words";
}

} // namespace

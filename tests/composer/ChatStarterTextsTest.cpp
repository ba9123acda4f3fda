// The starters' and the context meter's texts. A starter's quoted texts are
// fixed English in every language; its other texts are the catalogue's, word
// for word the English ones in English.
#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"
#include "widgets/composer/ChatStarterActions.h"
#include "widgets/composer/ComposerContextMeter.h"

#include <QSet>
#include <QVariantMap>

#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// One shown text: its English words and, when it is translated, its key.
struct StarterText {
    const char *english;
    const char *key; // null: fixed English in every language
};

struct Starter {
    const char *type;
    StarterText title, subtitle, pill;
};

constexpr const char *kFixed = nullptr;

const Starter kPhone[] = {
    {"chatFiles", {"Chat Files", kFixed}, {"PDF, MD, Excel, CSV…", kFixed}, {"Attach", "starterAttach"}},
    {"images", {"Images", "imagesLabel"}, {"Photo Library", "photoLibrary"}, {"Images", "starterImages"}},
    {"translate", {"Translate", kFixed}, {"Paste text and convert", kFixed}, {"Prompt", "generatedImagesPrompt"}},
    {"transcribe", {"Transcribe", "transcribe"}, {"Audio → text + Q&A", kFixed}, {"OnDevice", kFixed}},
    {"audioChat", {"Audio Chat", kFixed}, {"Voice Mode", "voiceMode"}, {"Mode", "starterMode"}},
    {"generatePersona", {"New Persona", "newPersonaLabel"}, {"AI avatar + prompt", kFixed}, {"Create", "createLabel"}},
};
const Starter kDesktop[] = {
    {"chatFiles", {"Chat Files", kFixed}, {"PDF, MD, Excel, CSV…", kFixed}, {"Attach", "starterAttach"}},
    {"translate", {"Translate", kFixed}, {"Paste text and convert", kFixed}, {"Translate", kFixed}},
    {"transcribe", {"Transcribe", "transcribe"}, {"Audio → text + Q&A", kFixed}, {"Transcribe", "transcribe"}},
    {"generatePersona", {"New Persona", "newPersonaLabel"}, {"AI avatar + prompt", kFixed}, {"Create", "createLabel"}},
};

// Every keyed text of the strip and the row.
std::vector<StarterText> keyedTexts()
{
    std::vector<StarterText> keyed;
    for (std::span<const Starter> table : {std::span<const Starter>(kPhone), std::span<const Starter>(kDesktop)})
        for (const Starter &s : table)
            for (const StarterText &t : {s.title, s.subtitle, s.pill})
                if (t.key) keyed.push_back(t);
    return keyed;
}

QString catalogueText(const QString &language, const char *key)
{
    const QString *text = MessageCatalogue::forLanguage(language).text(QString::fromLatin1(key));
    return text ? *text : QString();
}

// What a starter text reads in `language`.
std::string expectedIn(const QString &language, const StarterText &t)
{
    return (t.key ? catalogueText(language, t.key) : QString::fromUtf8(t.english)).toStdString();
}

class StarterTextsTest : public ::testing::Test
{
protected:
    void TearDown() override { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }

    static void expectTexts(const QString &language, const QVariantList &actions, std::span<const Starter> expected)
    {
        ASSERT_EQ(actions.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const QVariantMap a = actions.at(qsizetype(i)).toMap();
            const Starter &e = expected[i];
            SCOPED_TRACE(e.type);
            EXPECT_EQ(a.value(QStringLiteral("type")).toString().toStdString(), e.type);
            const std::pair<const char *, const StarterText &> roles[] = {
                {"title", e.title}, {"subtitle", e.subtitle}, {"pillLabel", e.pill}};
            for (const auto &[role, text] : roles) {
                const std::string want = expectedIn(language, text);
                EXPECT_FALSE(want.empty()) << role << ": no text for " << (text.key ? text.key : text.english);
                EXPECT_EQ(a.value(QString::fromLatin1(role)).toString().toStdString(), want) << role;
            }
        }
    }
};

TEST_F(StarterTextsTest, EnglishTextsStandAsTheyAre)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    // In English a keyed text is its quoted English word for word too.
    for (const StarterText &t : keyedTexts())
        EXPECT_EQ(catalogueText(QStringLiteral("en"), t.key).toStdString(), t.english) << t.key;
    expectTexts(QStringLiteral("en"), ChatStarterActions::phone(true), kPhone);
    expectTexts(QStringLiteral("en"), ChatStarterActions::desktop(), kDesktop);
    EXPECT_EQ(ComposerContextMeter::ringTooltip(0.8), QStringLiteral("Context 80%"));
}

TEST_F(StarterTextsTest, EveryLanguageKeepsTheFixedTextsAndTranslatesTheKeyedOnes)
{
    QSet<QString> translatedSomewhere; // keys whose text is not the English one in some language
    for (const QString &language : AppLocalizations::supportedLocales()) {
        if (language == u"en") continue;
        SCOPED_TRACE(language.toStdString());
        AppLocalizations::instance().setLanguage(language);
        ASSERT_EQ(AppLocalizations::instance().localeName(), language);
        expectTexts(language, ChatStarterActions::phone(true), kPhone);
        expectTexts(language, ChatStarterActions::desktop(), kDesktop);
        for (const StarterText &t : keyedTexts())
            if (catalogueText(language, t.key) != QString::fromUtf8(t.english))
                translatedSomewhere.insert(QString::fromLatin1(t.key));
        EXPECT_EQ(ComposerContextMeter::ringTooltip(1.34).toStdString(),
                  catalogueText(language, "contextRingTooltip")
                      .replace(QStringLiteral("{percent}"), QStringLiteral("100%"))
                      .toStdString());
        EXPECT_NE(ComposerContextMeter::ringTooltip(0.5), QStringLiteral("Context 50%"));
    }
    // A keyed text English in every language would not show a lookup that was dropped.
    for (const StarterText &t : keyedTexts())
        EXPECT_TRUE(translatedSomewhere.contains(QString::fromLatin1(t.key))) << t.key;
}

} // namespace

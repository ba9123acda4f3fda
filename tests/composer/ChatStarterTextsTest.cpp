// The starters' and the context meter's texts: word for word the English ones
// in English, the catalogue's own in another language.
#include "l10n/AppLocalizations.h"
#include "widgets/composer/ChatStarterActions.h"
#include "widgets/composer/ComposerContextMeter.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

struct StarterTexts {
    const char *type;
    const char *title;
    const char *subtitle;
    const char *pill;
};

// What the strip and the row show in English, tile by tile.
const StarterTexts kPhone[] = {
    {"chatFiles", "Chat Files", "PDF, MD, Excel, CSV…", "Attach"},
    {"images", "Images", "Photo Library", "Images"},
    {"translate", "Translate", "Paste text and convert", "Prompt"},
    {"transcribe", "Transcribe", "Audio → text + Q&A", "OnDevice"},
    {"audioChat", "Audio Chat", "Voice Mode", "Mode"},
    {"generatePersona", "New Persona", "AI avatar + prompt", "Create"},
};
const StarterTexts kDesktop[] = {
    {"chatFiles", "Chat Files", "PDF, MD, Excel, CSV…", "Attach"},
    {"translate", "Translate", "Paste text and convert", "Translate"},
    {"transcribe", "Transcribe", "Audio → text + Q&A", "Transcribe"},
    {"generatePersona", "New Persona", "AI avatar + prompt", "Create"},
};

// The same tiles' catalogue keys.
const StarterTexts kPhoneKeys[] = {
    {"chatFiles", "starterChatFiles", "starterChatFilesSubtitle", "starterAttach"},
    {"images", "imagesLabel", "photoLibrary", "starterImages"},
    {"translate", "starterTranslate", "starterTranslateSubtitle", "generatedImagesPrompt"},
    {"transcribe", "transcribe", "starterTranscribeSubtitle", "starterOnDevice"},
    {"audioChat", "starterAudioChat", "voiceMode", "starterMode"},
    {"generatePersona", "newPersonaLabel", "starterNewPersonaSubtitle", "createLabel"},
};
const StarterTexts kDesktopKeys[] = {
    {"chatFiles", "starterChatFiles", "starterChatFilesSubtitle", "starterAttach"},
    {"translate", "starterTranslate", "starterTranslateSubtitle", "starterTranslate"},
    {"transcribe", "transcribe", "starterTranscribeSubtitle", "transcribe"},
    {"generatePersona", "newPersonaLabel", "starterNewPersonaSubtitle", "createLabel"},
};

class StarterTextsTest : public ::testing::Test
{
protected:
    void TearDown() override { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }

    static QString key(const char *k) { return AppLocalizations::instance().text(QString::fromLatin1(k)); }

    template <std::size_t N>
    static void expectTexts(const QVariantList &actions, const StarterTexts (&expected)[N], bool keys)
    {
        ASSERT_EQ(actions.size(), qsizetype(N));
        for (std::size_t i = 0; i < N; ++i) {
            const QVariantMap a = actions.at(qsizetype(i)).toMap();
            const StarterTexts &e = expected[i];
            SCOPED_TRACE(e.type);
            EXPECT_EQ(a.value(QStringLiteral("type")).toString().toStdString(), e.type);
            auto want = [&](const char *text) { return (keys ? key(text) : QString::fromUtf8(text)).toStdString(); };
            EXPECT_FALSE(want(e.title).empty());
            EXPECT_EQ(a.value(QStringLiteral("title")).toString().toStdString(), want(e.title));
            EXPECT_EQ(a.value(QStringLiteral("subtitle")).toString().toStdString(), want(e.subtitle));
            EXPECT_EQ(a.value(QStringLiteral("pillLabel")).toString().toStdString(), want(e.pill));
        }
    }
};

TEST_F(StarterTextsTest, EnglishTextsStandAsTheyAre)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    expectTexts(ChatStarterActions::phone(true), kPhone, false);
    expectTexts(ChatStarterActions::desktop(), kDesktop, false);
    EXPECT_EQ(ComposerContextMeter::ringTooltip(0.8), QStringLiteral("Context 80%"));
}

TEST_F(StarterTextsTest, EveryOtherLanguageShowsItsCatalogueTexts)
{
    for (const QString &language : AppLocalizations::supportedLocales()) {
        if (language == u"en") continue;
        SCOPED_TRACE(language.toStdString());
        AppLocalizations::instance().setLanguage(language);
        ASSERT_EQ(AppLocalizations::instance().localeName(), language);
        expectTexts(ChatStarterActions::phone(true), kPhoneKeys, true);
        expectTexts(ChatStarterActions::desktop(), kDesktopKeys, true);
        EXPECT_EQ(ComposerContextMeter::ringTooltip(1.34).toStdString(),
                  key("contextRingTooltip").replace(QStringLiteral("{percent}"), QStringLiteral("100%")).toStdString());
        EXPECT_NE(ComposerContextMeter::ringTooltip(0.5), QStringLiteral("Context 50%"));
    }
}

} // namespace

// The system voice picker's titles and subtitles, from the identifiers the
// synthesiser lists.
#include "services/speech/TtsVoiceDisplay.h"
#include "services/speech/TtsService.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

TEST(TtsVoiceDisplay, TitlesByTheFirstRuleThatApplies)
{
    struct Case {
        QString name;
        QString locale;
        std::optional<int> index;
        QString title;
    };
    const Case cases[] = {
        // A dotted identifier that ends in a person's name gives the name.
        {u"com.apple.voice.compact.en-US.Samantha"_s, u"en-US"_s, 0, u"Samantha"_s},
        {u"com.apple.voice.compact.en-US.samantha"_s, u"en-US"_s, std::nullopt, u"English (US)"_s},
        // Local voices: the locale's name and the place in the locale, or the variant.
        {u"en-us-x-sfg-local"_s, u"en-US"_s, std::nullopt, u"English (US) · Voice G"_s},
        {u"en-us-x-sfg-local"_s, u"en-US"_s, 1, u"English (US) · Voice 2"_s},
        {u"en-us-x-iol1"_s, u"en-US"_s, std::nullopt, u"English (US) · Voice IOL1"_s},
        {u"EN-GB-X-RJS#male_1-local"_s, QString(), std::nullopt, u"English (UK) · Voice S"_s},
        // The part after the last "#", in capitals.
        {u"foo#bar_baz"_s, QString(), std::nullopt, u"Bar Baz"_s},
        {u"a#b#--deep__voice"_s, u"de-DE"_s, 3, u"Deep Voice"_s},
        // A dashed name with a locale gives the locale; otherwise the words of the name.
        {u"de-de-standard"_s, u"de-DE"_s, 0, u"German (Germany)"_s},
        {u"my_voice"_s, QString(), std::nullopt, u"My Voice"_s},
        {u"English (America)"_s, u"en-US"_s, 0, u"English (America)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TtsVoiceDisplay::title(c.name, c.locale, c.index), c.title) << c.name.toStdString();
}

TEST(TtsVoiceDisplay, SubtitlesNameTheQualityThenWhereTheVoiceRuns)
{
    struct Case {
        QString locale;
        QString name;
        QString subtitle;
    };
    const Case cases[] = {
        {u"en-US"_s, u"Alex"_s, u"Standard · English (US)"_s},
        {u"en-US"_s, u"en-us-x-sfg-local"_s, u"Enhanced · On-device"_s},
        {QString(), u"en-gb-x-rjs#male_1"_s, u"Standard · On-device"_s},
        {u"de-DE"_s, u"Anna (Premium)"_s, u"Premium · German (Germany)"_s},
        {QString(), u"plain"_s, u"Standard"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TtsVoiceDisplay::subtitle(c.locale, c.name, TtsService::getVoiceQualityLabel(c.name)), c.subtitle)
            << c.name.toStdString();
    // Without a quality label or a locale the name stands alone.
    EXPECT_EQ(TtsVoiceDisplay::subtitle(QString(), u"plain"_s, QString()), u"plain"_s);
}

TEST(TtsVoiceDisplay, VoicesAreNumberedWithinTheirLocale)
{
    const QList<TtsVoiceDisplay::VoiceMap> voices = {{{u"name"_s, u"A"_s}, {u"locale"_s, u"en-US"_s}},
                                                     {{u"name"_s, u"B"_s}, {u"locale"_s, u"en-GB"_s}},
                                                     {{u"name"_s, u"C"_s}, {u"locale"_s, u"EN-us"_s}},
                                                     {{u"name"_s, u"D"_s}},
                                                     {{u"name"_s, u"E"_s}, {u"locale"_s, u""_s}}};
    const QHash<QString, int> index = TtsVoiceDisplay::indexMapForVoices(voices);
    EXPECT_EQ(index.value(u"A"_s), 0);
    EXPECT_EQ(index.value(u"B"_s), 0);
    EXPECT_EQ(index.value(u"C"_s), 1);
    // Without a locale a voice is a group of its own.
    EXPECT_EQ(index.value(u"D"_s), 0);
    EXPECT_EQ(index.value(u"E"_s), 0);
}

} // namespace

// The pure rules of transcription: records and their JSON, subtitles, the
// language table, word joining, trims, resampling and the display text.
#include "providers/transcription/TranscriptionLauncher.h"
#include "services/storage/Preferences.h"
#include "services/transcription/AudioFileLoader.h"
#include "services/transcription/SrtFormatter.h"
#include "services/transcription/TranscriptionJob.h"
#include "services/transcription/TranscriptionPreferences.h"
#include "services/transcription/TranscriptionService.h"
#include "services/transcription/WhisperFileTranscriber.h"
#include "services/transcription/WhisperLanguage.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// Checks the rules of transcription that need no speech model, database or window, by calling the
// functions directly with small inputs and comparing exact results. Most tests walk a table of
// cases and print the failing one. The records come first, with much weight on damaged or unusual
// JSON, because stored text has to be readable whatever it holds. After them come subtitles,
// languages, word timing, trimming, display text, resampling and the remembered choices.
TEST(TranscriptionRecords, OptionsReadDefaultsForMissingNullAndMistypedKeys)
{
    const TranscriptionOptions empty = TranscriptionOptions::fromJson(json::object());
    EXPECT_TRUE(empty.includeTimestamps);
    EXPECT_EQ(empty.timestampGranularity, QStringLiteral("phrase"));
    EXPECT_EQ(empty.language, QStringLiteral("en"));
    EXPECT_EQ(empty.trimStartMs, 0);
    EXPECT_EQ(empty.trimEndMs, 0);
    // Text that is not JSON and JSON that is not an object are treated alike: all options take
    // their defaults.
    EXPECT_EQ(TranscriptionOptions::fromJsonText(QStringLiteral("not json")), empty);
    EXPECT_EQ(TranscriptionOptions::fromJsonText(QStringLiteral("[1]")), empty);

    // Each key falls back by itself. The string in trimStartMs costs only that value, and
    // trimEndMs beside it is still read, with its fraction.
    const TranscriptionOptions nulls = TranscriptionOptions::fromJson(
        json::parse(R"({"includeTimestamps":null,"language":null,"trimStartMs":"x","trimEndMs":2500.5})"));
    EXPECT_TRUE(nulls.includeTimestamps);
    EXPECT_EQ(nulls.language, QStringLiteral("en"));
    EXPECT_EQ(nulls.trimStartMs, 0);
    EXPECT_EQ(nulls.trimEndMs, 2500.5);

    TranscriptionOptions custom;
    custom.includeTimestamps = false;
    custom.timestampGranularity = QStringLiteral("word");
    custom.language = QStringLiteral("de");
    custom.trimStartMs = 1000;
    custom.trimEndMs = 5000;
    const json written = custom.toJson();
    // The trims are held as reals, so 1000 is written as 1000.0. The keys keep their order because
    // the JSON type is the ordered one.
    EXPECT_EQ(written.dump(), R"({"includeTimestamps":false,"timestampGranularity":"word","language":"de",)"
                              R"("trimStartMs":1000.0,"trimEndMs":5000.0})");
    EXPECT_EQ(TranscriptionOptions::fromJson(written), custom);
}

TEST(TranscriptionRecords, SegmentsReadMissingNumbersAsZeroAndTruncateReals)
{
    struct Case {
        const char *json;
        TranscriptionSegment expected;
    };
    // Values of the wrong type are not converted: the string "5" gives 0 and not 5, and the number
    // 3 as text gives an empty text.
    const Case cases[] = {
        {R"({"text":"hi"})", {0, 0, QStringLiteral("hi")}},
        {R"({"startMs":1200.7})", {1200, 0, QString()}},
        {R"({"startMs":5,"endMs":9,"text":"a"})", {5, 9, QStringLiteral("a")}},
        {R"({"startMs":"5","endMs":null,"text":3})", {0, 0, QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranscriptionSegment::fromJson(json::parse(c.json)), c.expected) << c.json;

    // No segments are written as "[]", but an empty string is accepted as well when reading.
    EXPECT_EQ(TranscriptionSegments::toJsonText({}), QStringLiteral("[]"));
    EXPECT_TRUE(TranscriptionSegments::fromJsonText(QString()).isEmpty());
    EXPECT_TRUE(TranscriptionSegments::fromJsonText(QStringLiteral("{broken")).isEmpty());
    const QList<TranscriptionSegment> two = {{0, 10, QStringLiteral("a")}, {10, 20, QStringLiteral("b")}};
    EXPECT_EQ(TranscriptionSegments::fromJsonText(TranscriptionSegments::toJsonText(two)), two);
}

// The stored list is read straight from the parser's events; it must give what
// reading each object item of the parsed document gives.
TEST(TranscriptionRecords, SegmentListsReadLikeTheirParsedItems)
{
    // These lists aim at places where reading from events can go astray. An object inside a nested
    // array must not count as a segment, and startMs inside "other" must not reach the outer one.
    // For a repeated key the last value counts even if its type is wrong, so the fourth list gives
    // start 0, end 9 and an empty text. 18446744073709551615 is the largest unsigned 64-bit number
    // and does not fit a signed one.
    const char *lists[] = {
        R"([])",
        R"([{"startMs":1,"endMs":2,"text":"a"},{"startMs":3.9,"endMs":-4.5,"text":"b"}])",
        R"([5,"x",null,[{"startMs":7}],{"text":"kept"}])",
        R"([{"startMs":1,"startMs":"2","text":"a","text":3,"endMs":8,"endMs":9}])",
        R"([{"startMs":{"a":1},"endMs":[1,2],"text":{"t":"deep"},"other":{"startMs":99}}])",
        R"([{"startMs":1e30,"endMs":-1e30,"text":"\u00e9\ud83d\ude00 caf\u00e9"},{}])",
        R"([{"startMs":true,"endMs":18446744073709551615,"text":""}])",
    };
    for (const char *text : lists) {
        // The expected list is built the slow way, from the parsed document, so both ways of
        // reading are held to the same rule and not to numbers copied into the test.
        QList<TranscriptionSegment> expected;
        for (const json &item : json::parse(text))
            if (item.is_object()) expected.append(TranscriptionSegment::fromJson(item));
        EXPECT_EQ(TranscriptionSegments::fromJsonText(QString::fromUtf8(text)), expected) << text;
    }
    // Reading is all or nothing: a good first item does not count if the list is never closed or
    // if text follows it. A string that contains "[]" is not a list either.
    const char *unreadable[] = {"{}", "5", R"("[]")", R"([{"startMs":1})", R"([{"startMs":1}] x)", "[{]"};
    for (const char *text : unreadable)
        EXPECT_TRUE(TranscriptionSegments::fromJsonText(QString::fromUtf8(text)).isEmpty()) << text;
}

// The same rule on the stored bytes themselves, for the lists as they are
// written (read in one pass) and for everything near them that is not (escapes,
// spacing, big or malformed numbers, bytes that are not UTF-8).
TEST(TranscriptionRecords, StoredSegmentBytesReadLikeTheirParsedItems)
{
    // Held as bytes and not as QString, since a conversion would replace the invalid UTF-8 before
    // the reader saw it. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour
    // through a double would give a number one lower. The 19 digits of 1234567890123456789 still
    // fit a signed 64-bit integer. A number such as 01 is not valid JSON and makes the whole list
    // unreadable.
    const std::string lists[] = {
        R"([{"startMs":0,"endMs":3500,"text":"Phrase one."},{"startMs":3500,"endMs":7000,"text":"Two"}])",
        " \n[ { \"text\" : \"spaced\" , \"endMs\" : 12 } ,\t{ } ]\r\n",
        R"([{"startMs":-40,"endMs":123456789012345678,"text":"big"}])",
        R"([{"startMs":9007199254740993,"endMs":0,"text":""}])",
        R"([{"text":"quote \" slash \\ \/ tab \t line \n back \b feed \f return \r end"}])",
        R"([{"text":"\u00e9 then \" and a pair \ud83d\ude00"}])",
        "[{\"text\":\"caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80\"}]",
        R"([{"startMs":1.5,"endMs":2e3,"text":"fractions"}])",
        R"([{"startMs":1,"speaker":"A","text":"other key"}])",
        R"([{"startMs":01,"text":"leading zero"}])",
        R"([{"startMs":-,"text":"sign only"}])",
        R"([{"startMs":1234567890123456789,"text":"19 digits"}])",
        "[{\"text\":\"bad \xc3\x28 byte\"}]",
        "[{\"text\":\"surrogate \xed\xa0\x80 bytes\"}]",
        "[{\"text\":\"overlong \xc0\xaf\"}]",
        "[{\"text\":\"cut \xe4\xbd\"}]",
        "[{\"text\":\"raw\ttab\"}]",
        R"([{"text":"bad escape \q"}])",
        R"([{"startMs":1,"endMs":2,"text":"a"},])",
        R"([{"startMs":1,"endMs":2,"text":"a"}] [])",
        R"([{"startMs":1,"endMs":2,"text":"open)",
    };
    for (const std::string &bytes : lists) {
        QList<TranscriptionSegment> expected;
        // With exceptions turned off the parser returns a discarded value for malformed input. The
        // expected list then stays empty, which is what the reader has to give too.
        const json parsed = json::parse(bytes, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_array())
            for (const json &item : parsed)
                if (item.is_object()) expected.append(TranscriptionSegment::fromJson(item));
        // The length is passed along, so the reader has to stop there, also for the last list,
        // which ends in the middle of a string.
        EXPECT_EQ(TranscriptionSegments::fromJsonUtf8(bytes.data(), qsizetype(bytes.size())), expected) << bytes;
    }
}

TEST(TranscriptionRecords, CopyWithNeverClearsAndStatusNamesRoundTrip)
{
    TranscriptionJob job;
    job.id = QStringLiteral("1");
    job.progressLabel = QStringLiteral("Decoding audio…");
    job.durationMs = 900;
    // An unset field in the change means "keep", so passing nullopt is the same as leaving the
    // field out. A value can be replaced this way but not removed.
    const TranscriptionJob same = job.copyWith({.progressLabel = std::nullopt});
    EXPECT_EQ(same.progressLabel, QStringLiteral("Decoding audio…"));
    const TranscriptionJob next = job.copyWith({.progress = 0.5, .status = TranscriptionJobStatus::running});
    EXPECT_EQ(next.progressLabel, QStringLiteral("Decoding audio…"));
    EXPECT_EQ(next.durationMs, 900);
    EXPECT_EQ(next.progress, 0.5);
    EXPECT_EQ(next.status, TranscriptionJobStatus::running);

    // Each name has to lead back to its own status, because the status is stored by name.
    for (const auto status : {TranscriptionJobStatus::pending, TranscriptionJobStatus::running,
                              TranscriptionJobStatus::complete, TranscriptionJobStatus::failed})
        EXPECT_EQ(TranscriptionJobStatuses::fromName(TranscriptionJobStatuses::name(status)), status);
    EXPECT_EQ(TranscriptionJobStatuses::fromName(QStringLiteral("cancelled")), TranscriptionJobStatus::pending);
}

TEST(TranscriptionSubtitles, SrtTimesAndNumbering)
{
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so 1 hour, 2 minutes, 3 seconds and 4 ms. Hours
    // do not wrap at 24, and they take a third digit at 100.
    const std::pair<qint64, const char *> times[] = {
        {0, "00:00:00,000"},     {1500, "00:00:01,500"},       {3723004, "01:02:03,004"},
        {59999, "00:00:59,999"}, {360000000, "100:00:00,000"}, {86400000, "24:00:00,000"},
    };
    for (const auto &[ms, text] : times)
        EXPECT_EQ(SrtFormatter::_formatSrtTime(ms), QString::fromUtf8(text)) << ms;

    EXPECT_EQ(SrtFormatter::srt({{0, 1500, QStringLiteral("Hello")}}),
              QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nHello"));
    const QList<TranscriptionSegment> blankInside = {
        {0, 1000, QStringLiteral("a")}, {1000, 2000, QStringLiteral("  ")}, {2000, 3000, QStringLiteral("b")}};
    // The blank segment is left out and takes no number with it: the third segment becomes number
    // 2 but keeps its own times.
    EXPECT_EQ(SrtFormatter::srt(blankInside),
              QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:02,000 --> 00:00:03,000\nb"));
    EXPECT_EQ(SrtFormatter::plainText(blankInside), QStringLiteral("a\nb"));
    EXPECT_EQ(SrtFormatter::srt({}), QString());
    EXPECT_EQ(SrtFormatter::plainText({}), QString());
}

TEST(TranscriptionSubtitles, FixedSegmentsMatchTheGoldenFile)
{
    // Chosen for the edges: spaces around the text, a segment without length or text, times beyond
    // one hour (3725000 ms is 01:02:05,000) and characters outside ASCII.
    const QList<TranscriptionSegment> segments = {
        {0, 2340, QStringLiteral(" Please remind me to call the office. ")},
        {2600, 4100, QStringLiteral("Tomorrow morning, before nine.")},
        {4100, 4100, QString()},
        {3725000, 3727250, QStringLiteral("Ünïcode — and “quotes”.")},
    };
    QFile golden(QDir(TestPaths::fixturesDir()).filePath(QStringLiteral("transcription/talk.srt")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // The formatter puts no line break after the last entry, while a text file may end with one,
    // so the file's text is trimmed first.
    EXPECT_EQ(SrtFormatter::srt(segments), QString::fromUtf8(golden.readAll()).trimmed());
}

TEST(TranscriptionLanguages, TableLookupAndSearch)
{
    const QList<WhisperLanguage> &all = WhisperLanguage::all();
    // The count includes the "auto" row at the top. The rows checked by position fix the order as
    // well as the content.
    ASSERT_EQ(all.size(), 101);
    EXPECT_EQ(all.first(), (WhisperLanguage{QStringLiteral("auto"), QStringLiteral("Auto-detect")}));
    EXPECT_EQ(all.at(17).code, QStringLiteral("yue")); // Cantonese after Catalan
    EXPECT_EQ(all.last().code, QStringLiteral("yo"));
    EXPECT_EQ(WhisperLanguage::findByCode(QStringLiteral("de"))->name, QStringLiteral("German"));
    // Looking up a code is case-sensitive, unlike the search further down.
    EXPECT_FALSE(WhisperLanguage::findByCode(QStringLiteral("DE")));
    // "auto" is a code of this table only. The speech runtime gets an empty string in its place,
    // and other codes pass through unchanged.
    EXPECT_EQ(WhisperLanguage::sherpaLanguageCode(QStringLiteral("auto")), QString());
    EXPECT_EQ(WhisperLanguage::sherpaLanguageCode(QStringLiteral("de")), QStringLiteral("de"));
    // A code missing from the table is shown in capitals, so there is still something to display.
    EXPECT_EQ(WhisperLanguage::displayName(QStringLiteral("xx")), QStringLiteral("XX"));
    EXPECT_EQ(WhisperLanguage::displayName(QStringLiteral("fr")), QStringLiteral("French"));

    struct Case {
        const char *query;
        QStringList codes;
    };
    // The search ignores case and looks in both names and codes: "GERM" is part of a name, while
    // "YUE" can match only the code, since that row is called Cantonese.
    const Case cases[] = {
        {"GERM", {QStringLiteral("de")}},           {"ger", {QStringLiteral("de")}},
        {"YUE", {QStringLiteral("yue")}},           {"zz", {}},
        {"haitian creole", {QStringLiteral("ht")}},
    };
    for (const Case &c : cases) {
        QStringList codes;
        for (const WhisperLanguage &row : WhisperLanguage::search(QString::fromUtf8(c.query)))
            codes << row.code;
        EXPECT_EQ(codes, c.codes) << c.query;
    }
    // An empty query filters nothing, so the full table comes back.
    EXPECT_EQ(WhisperLanguage::search(QString()).size(), 101);
    // Untrimmed: a trailing space only matches names with a space after the text.
    EXPECT_TRUE(WhisperLanguage::search(QStringLiteral("german ")).isEmpty());
}

TEST(TranscriptionWords, TokensJoinIntoTimedWords)
{
    struct Case {
        const char *name;
        QStringList tokens;
        QList<double> times;
        QList<TranscriptionSegment> expected;
    };
    // Times come in seconds and segments go out in milliseconds. A word ends where the next
    // begins; the last ends 0.35 s after its last token. In the first case "." has no leading
    // space and joins "world", so the word runs from 500 to 900 + 350 = 1250. Where two words
    // start together the first would have no length, so it gets 200 ms.
    const Case cases[] = {
        {"spaces start words; the last ends 0.35 s after its start",
         {QStringLiteral(" Hello"), QStringLiteral(" world"), QStringLiteral(".")},
         {0.0, 0.5, 0.9},
         {{0, 500, QStringLiteral("Hello")}, {500, 1250, QStringLiteral("world.")}}},
        {"ideographs start words",
         {QStringLiteral("你"), QStringLiteral("好")},
         {1.0, 1.2},
         {{1000, 1200, QStringLiteral("你")}, {1200, 1550, QStringLiteral("好")}}},
        {"equal times give 200 ms",
         {QStringLiteral(" a"), QStringLiteral(" b")},
         {1.0, 1.0},
         {{1000, 1200, QStringLiteral("a")}, {1000, 1350, QStringLiteral("b")}}},
        {"tokens beyond the times take the last time",
         {QStringLiteral(" one"), QStringLiteral(" two"), QStringLiteral(" three")},
         {0.2},
         {{200, 400, QStringLiteral("one")}, {200, 400, QStringLiteral("two")}, {200, 550, QStringLiteral("three")}}},
        {"empty tokens are skipped",
         {QStringLiteral(" hi"), QString(), QStringLiteral("!")},
         {0.0, 0.1, 0.3},
         {{0, 650, QStringLiteral("hi!")}}},
        {"no times", {QStringLiteral(" hi")}, {}, {}},
        {"no tokens", {}, {0.1}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WhisperFileTranscriber::_tokensToWordSegments(c.tokens, c.times), c.expected) << c.name;
}

TEST(TranscriptionService, TrimsCutTheRightSamples)
{
    struct Case {
        double startMs, endMs;
        qsizetype count, begin, end;
    };
    // At 16000 samples a second, 1 ms is 16 samples and 160000 samples are 10 s. An end of 0
    // stands for the end of the file. 3000.04 ms gives 48000.64, which rounds to 48001. An end
    // before the start is moved up to it, so 1000..500 gives 16000 twice and the length is never
    // negative. A start at 20 s is clamped to the length.
    const Case cases[] = {
        {0, 0, 160000, 0, 160000},         // whole file
        {1000, 500, 160000, 16000, 16000}, // end before start: nothing left
        {0, 20000, 160000, 0, 160000},     // end beyond the file
        {2500, 0, 160000, 40000, 160000},  // from 2.5 s to the end
        {-50, 3000.04, 160000, 0, 48001},  // nearest sample; a negative start is clamped
        {20000, 0, 160000, 160000, 160000},
    };
    for (const Case &c : cases) {
        TranscriptionOptions options;
        options.trimStartMs = c.startMs;
        options.trimEndMs = c.endMs;
        const auto [begin, end] = TranscriptionService::trimRange(options, c.count);
        EXPECT_EQ(begin, c.begin) << c.startMs << ".." << c.endMs;
        EXPECT_EQ(end, c.end) << c.startMs << ".." << c.endMs;
    }
}

TEST(TranscriptionService, DisplayTextShowsSubtitlesOrPlainText)
{
    // Subtitles win over plain text when there are both. 83400 ms is shown as 83.4s, without
    // minutes.
    EXPECT_EQ(
        TranscriptionService::displayText(QStringLiteral("talk"), 83400, QStringLiteral("1\nx"), QStringLiteral("x")),
        QStringLiteral("## Transcription: talk\n_Duration: 83.4s_\n\n```srt\n1\nx\n```"));
    // A duration of 0 is still shown. Without subtitles the plain text follows, outside a code
    // block.
    EXPECT_EQ(TranscriptionService::displayText(QStringLiteral("talk"), 0, QString(), QStringLiteral("plain")),
              QStringLiteral("## Transcription: talk\n_Duration: 0.0s_\n\nplain"));
    // An unset duration leaves its line out, and with no text either only the heading remains.
    EXPECT_EQ(TranscriptionService::displayText(QStringLiteral("talk"), std::nullopt, QString(), QString()),
              QStringLiteral("## Transcription: talk"));
}

TEST(TranscriptionLauncher, DefaultOptionsFollowTheSpeechLanguage)
{
    // The code is the part before the first "-" in lower case, so "pt-BR-x" gives "pt". An empty
    // setting falls back to "en".
    const std::pair<const char *, const char *> cases[] = {
        {"en-US", "en"}, {"de-DE", "de"}, {"FR", "fr"}, {"", "en"}, {"pt-BR-x", "pt"}};
    for (const auto &[setting, code] : cases) {
        const TranscriptionOptions options = TranscriptionLauncher::defaultOptions(QString::fromUtf8(setting));
        EXPECT_EQ(options.language, QString::fromUtf8(code)) << setting;
        EXPECT_TRUE(options.includeTimestamps);
        EXPECT_EQ(options.timestampGranularity, QStringLiteral("phrase"));
        EXPECT_EQ(options.trimStartMs, 0);
        EXPECT_EQ(options.trimEndMs, 0);
    }
}

TEST(TranscriptionAudio, ResamplingKeepsTheRatesLengths)
{
    // The values rise from sample to sample, so a sample taken from the wrong place shows up as a
    // wrong value.
    QVector<float> ramp(48000);
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 48000.0f;
    // 48000 to 16000 is a step of 3, so output i comes from input 3i. Output 1 is input 3, and the
    // last one, 15999, is input 47997.
    const QVector<float> from48k = AudioFileLoader::_resample(ramp, 48000);
    ASSERT_EQ(from48k.size(), 16000);
    EXPECT_FLOAT_EQ(from48k[1], ramp[3]);
    EXPECT_FLOAT_EQ(from48k.last(), ramp[47997]);

    const QVector<float> from22k = AudioFileLoader::_resample(QVector<float>(22050, 0.5f), 22050);
    // 1.378125 is 22050 / 16000, the step between two output samples. One second of input
    // therefore gives 16000 samples again.
    EXPECT_EQ(from22k.size(), qsizetype(std::floor(22050 / 1.378125)));

    // From 8000 the step is 0.5, so 3 samples become 6. Output 1 lies at 0.5, between 0 and 1.
    // Output 4 lies at 2, and output 5 at 2.5, past the last input, where there is no next sample
    // to blend with.
    const QVector<float> from8k = AudioFileLoader::_resample({0.0f, 1.0f, 0.0f}, 8000);
    ASSERT_EQ(from8k.size(), 6);
    EXPECT_FLOAT_EQ(from8k[1], 0.5f); // halfway between the first two
    EXPECT_FLOAT_EQ(from8k[4], 0.0f); // the last input sample, nothing after it
    EXPECT_FLOAT_EQ(from8k[5], 0.0f);
    EXPECT_TRUE(AudioFileLoader::_resample({}, 44100).isEmpty());
}

TEST(TranscriptionPreferences, DefaultsAndRememberedChoices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The store is passed to each call, so the test works on its own file and not on the user's
    // settings.
    Preferences store(dir.filePath(QStringLiteral("prefs.json")));
    // The remembered language starts as "auto", while a plain TranscriptionOptions starts as "en".
    // The two defaults are separate.
    EXPECT_EQ(TranscriptionPreferences::language(&store), QStringLiteral("auto"));
    EXPECT_EQ(TranscriptionPreferences::timestampGranularity(&store), QStringLiteral("phrase"));
    EXPECT_TRUE(TranscriptionPreferences::includeTimestamps(&store));
    TranscriptionPreferences::setLanguage(QStringLiteral("de"), &store);
    TranscriptionPreferences::setTimestampGranularity(QStringLiteral("word"), &store);
    TranscriptionPreferences::setIncludeTimestamps(false, &store);
    // A second store on the same file reads what is on disk. Asking the first one again would also
    // succeed if the setters had changed only its memory.
    Preferences again(dir.filePath(QStringLiteral("prefs.json")));
    EXPECT_EQ(TranscriptionPreferences::language(&again), QStringLiteral("de"));
    EXPECT_EQ(TranscriptionPreferences::timestampGranularity(&again), QStringLiteral("word"));
    EXPECT_FALSE(TranscriptionPreferences::includeTimestamps(&again));
}

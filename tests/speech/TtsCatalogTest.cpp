/*
 * Checks the rules that choose a language, a speaker and a usable model folder for speech output.
 * Detection guesses a language from text, the ready-language choice combines that guess with a
 * preference and the set of installed languages, and the speaker mapping turns a stored number
 * into one that fits the language. Language codes are reduced to their base form first, so region,
 * case and separator don't matter. Readiness is judged on disk, with files made to the exact size
 * limits in temporary folders.
 */
#include "services/speech/TtsLanguageCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace C = TtsLanguageCatalog;

// Chinese and Cyrillic text is told by its script, the other languages by scores for typical
// letters and whole words. English has no winning score of its own here: it is the answer when
// nothing else scores, empty text included.
TEST(TtsLanguageCatalog, Detect)
{
    const struct {
        const char *text;
        const char *language;
    } cases[] = {
        {"Die Straße and the house", "de"},      // ß scores 6 against nothing
        {"Quiero la casa grande", "fr"},         // only "la" is listed: French 2, Spanish 0
        {"Just some plain English words", "en"}, // nothing scores
        {"你好世界", "zh"},
        {"Привет мир", "ru"},
        {"¿Dónde está?", "es"},
        {"Je suis très content", "fr"},
        {"ich und du", "de"},
        {"el perro y los gatos", "es"},
        {"qué pasa", "fr"},         // é scores French 6; "qué" before a blank is no Spanish word match
        {"más_ pero", "es"},        // "pero" is a Spanish word; "más" before "_" matches too, once
        {"la die el", "de"},        // ties go to German, then Spanish, then French
        {"el la", "es"},            // Spanish before French on a tie
        {"DER HUND", "de"},         // case ignored
        {"under the dieter", "en"}, // whole words only
        {"", "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(C::detect(QString::fromUtf8(c.text)), QString::fromLatin1(c.language)) << c.text;
}

// An id that already fits the language is kept, such as 45 and 52 for Chinese, while 3 and 53 fall
// back to 47. English ids from 0 to 10 are translated through a table and 11 stays. Translating
// twice gives a wrong voice: 1 becomes 2, but 2 becomes 6, so a mapped id must not be mapped
// again.
TEST(TtsLanguageCatalog, MapSpeakerId)
{
    const struct {
        const char *language;
        int id;
        int mapped;
    } cases[] = {
        {"zh", 3, 47},  {"es", 29, 29}, {"en", 11, 11}, {"de", 5, 0},    {"en", 0, 0},   {"en", 1, 2},
        {"en", 10, 27}, {"en", 5, 11},  {"zh", 45, 45}, {"zh", 52, 52},  {"zh", 53, 47}, {"es", 7, 28},
        {"fr", 0, 30},  {"ru", 9, 0},   {"it", 4, 0},   {"en-GB", 2, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(C::mapSpeakerId(QString::fromLatin1(c.language), c.id), c.mapped) << c.language << " " << c.id;
}

// The preferred language wins if it is ready, then the detected one, then a ready language in a
// fixed order. That order can't come from the set, which has none: with Chinese and Spanish ready,
// Spanish is picked. With nothing ready there is no result, whatever was preferred.
TEST(TtsLanguageCatalog, PickReadyLanguage)
{
    const struct {
        std::optional<QString> preferred;
        std::optional<QString> detected;
        QSet<QString> ready;
        std::optional<QString> picked;
    } cases[] = {
        {QStringLiteral("fr-FR"), std::nullopt, {QStringLiteral("en"), QStringLiteral("fr")}, QStringLiteral("fr")},
        {QStringLiteral("it"), std::nullopt, {QStringLiteral("de")}, QStringLiteral("de")},
        {QStringLiteral("en"), QStringLiteral("ru"), {}, std::nullopt},
        {std::nullopt, QStringLiteral("ru"), {QStringLiteral("zh"), QStringLiteral("ru")}, QStringLiteral("ru")},
        {QStringLiteral("de"),
         QStringLiteral("ru"),
         {QStringLiteral("zh"), QStringLiteral("es")},
         QStringLiteral("es")},
        {QStringLiteral(" DE_at "), std::nullopt, {QStringLiteral("de"), QStringLiteral("en")}, QStringLiteral("de")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(C::pickReadyLanguage(c.preferred, c.detected, c.ready), c.picked)
            << c.preferred.value_or(QStringLiteral("-")).toStdString();
}

TEST(TtsLanguageCatalog, ByIdAndNames)
{
    EXPECT_EQ(C::byId(QStringLiteral("de-DE"))->id, QStringLiteral("de"));
    EXPECT_EQ(C::byId(QStringLiteral("DE_ch"))->id, QStringLiteral("de"));
    EXPECT_EQ(C::byId(QStringLiteral("  de "))->id, QStringLiteral("de"));
    EXPECT_FALSE(C::byId(QString()).has_value());
    EXPECT_FALSE(C::byId(QStringLiteral("pt-BR")).has_value());
    EXPECT_EQ(C::speakerDisplayName(99), QStringLiteral("Speaker 99"));
    EXPECT_EQ(C::speakerDisplayName(30), QStringLiteral("Siwis"));
    EXPECT_EQ(C::speakerDisplayName(0), QStringLiteral("Alloy"));
    // A language the catalogue doesn't know still gets a list of speakers, so a picker built from
    // it isn't empty.
    EXPECT_EQ(C::speakersFor(QStringLiteral("pt")).size(), 11);
    EXPECT_EQ(C::testPhraseFor(QStringLiteral("zh_Hans")), QStringLiteral("你好。这就是我现在的声音。"));
}

// Sparse files stand for real sizes: readiness reads the sizes only.
TEST(TtsLanguageCatalog, ReadinessNeedsEveryFileAtItsSmallestSize)
{
    // Folders are made first because opening a file doesn't create them. Growing the file with
    // resize sets its length without writing the bytes. A failed ASSERT leaves this lambda only,
    // not the test that calls it.
    const auto sparse = [](const QString &path, qint64 size) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };
    // These copies live until the end of the test because the table holds pointers to them.
    const TtsAssetSpec kokoro = *C::assetById(QStringLiteral("kokoro-en-v0_19"));
    const TtsAssetSpec vits = *C::assetById(QStringLiteral("vits-piper-de_DE-thorsten-medium-fp16"));
    const struct {
        const char *name;
        const TtsAssetSpec *asset;
        // The smallest sizes are 50 MiB for the kokoro model, 512 KiB for its voices and 5 MiB for
        // the vits model; one byte less makes the folder not ready. The voices size is not used
        // for vits.
        qint64 model;
        qint64 voices;
        bool espeak;
        bool ready;
    } cases[] = {
        {"kokoro at the sizes", &kokoro, 52428800, 524288, true, true},
        {"kokoro model a byte short", &kokoro, 52428799, 524288, true, false},
        {"kokoro voices a byte short", &kokoro, 52428800, 524287, true, false},
        {"kokoro without espeak data", &kokoro, 52428800, 524288, false, false},
        {"vits with its model", &vits, 5242880, 0, true, true},
        {"vits model a byte short", &vits, 5242879, 0, true, false},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case keeps files of the case before from counting.
        QTemporaryDir dir;
        // An empty folder is enough here, as is a tokens file of one byte.
        if (c.espeak) QDir().mkpath(dir.filePath(QStringLiteral("espeak-ng-data")));
        sparse(dir.filePath(QStringLiteral("tokens.txt")), 1);
        if (c.asset->engine == TtsEngineKind::kokoro) {
            sparse(dir.filePath(QStringLiteral("model.onnx")), c.model);
            sparse(dir.filePath(QStringLiteral("voices.bin")), c.voices);
        } else {
            // A vits model is named after its voice, without the prefix and suffix found in the
            // asset's id, whereas kokoro uses fixed names.
            sparse(dir.filePath(QStringLiteral("de_DE-thorsten-medium.onnx")), c.model);
        }
        EXPECT_EQ(C::looksLikeModelDir(dir.path(), *c.asset), c.ready) << c.name;
    }
    EXPECT_FALSE(C::looksLikeModelDir(QStringLiteral("/nonexistent"), kokoro));
}

/*
 * Holds the fixed tables of speech languages, voice packs and speakers, and answers questions
 * about them. Most lookups that take a language go through byId, which reduces a locale such as
 * "de_DE" to a table id; what happens to an unknown language is then up to each function. detect
 * guesses a language from text, and pickReadyLanguage combines such a guess with a preference and
 * the set of ready languages. looksLikeModelDir checks a folder on disk against a pack's file
 * list. The tables are built on first use and handed out by reference.
 */
#include "services/speech/TtsLanguageCatalog.h"

#include "services/downloads/SpeechDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace
{
// The whole-word rules use ASCII word boundaries, as the catalogue defines them.
bool anyWord(const QString &lower, const QStringList &words)
{
    // The text must already be in lower case, as the listed words are. An accented letter does not
    // count as part of a word here, so "le" is found at the end of "modèle".
    for (const QString &word : words) {
        const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(word) +
                                    QStringLiteral("(?![A-Za-z0-9_])"));
        // A listed word that ends in a non-ASCII letter matches only before a word character.
        if (!word.isEmpty() && word.back().unicode() > 127) {
            // For "qué" the next character must be an ASCII letter, digit or underscore: "qué tal"
            // does not match, because a space follows the é.
            const QRegularExpression accented(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(word) +
                                              QStringLiteral("(?=[A-Za-z0-9_])"));
            if (accented.match(lower).hasMatch()) return true;
            continue;
        }
        if (re.match(lower).hasMatch()) return true;
    }
    return false;
}

bool anyChar(const QString &lower, const QString &chars)
{
    // One shared character is enough; how often it occurs makes no difference.
    for (const QChar c : chars)
        if (lower.contains(c)) return true;
    return false;
}

TtsSpeaker speaker(int id, const char *code, const char *name, const char *gender)
{
    return {id, QString::fromUtf8(code), QString::fromUtf8(name), QString::fromUtf8(gender)};
}
} // namespace

QString TtsAssetSpec::url() const
{
    // The archive is named after the pack id, so renaming an id in assets() also changes what is
    // downloaded: "kokoro-en-v0_19" becomes "kokoro-en-v0_19.tar.bz2".
    return SpeechDownloads::releaseUrl(QStringLiteral("tts-models"), id + QStringLiteral(".tar.bz2"));
}

QVariantMap TtsSpeaker::toMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("code"), code},
            {QStringLiteral("name"), name},
            {QStringLiteral("gender"), gender}};
}

namespace TtsLanguageCatalog
{

// The order of the rows matters: pickReadyLanguage falls back along it, so English is tried first.
// The pack names must match ids in assets(), and the speaker numbers for es, fr and zh (28, 30,
// 47) are the ones mapSpeakerId falls back to.
const QList<TtsLanguageSpec> &languages()
{
    static const QList<TtsLanguageSpec> rows = {
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English"), QStringLiteral("🇬🇧"),
         QStringLiteral("kokoro-multi-lang-v1_0"), QStringLiteral("kokoro-en-v0_19"), QStringLiteral("en-us"), 0,
         QStringLiteral("11 Kokoro voices")},
        {QStringLiteral("es"), QStringLiteral("Spanish"), QStringLiteral("Español"), QStringLiteral("🇪🇸"),
         QStringLiteral("kokoro-multi-lang-v1_0"), std::nullopt, QStringLiteral("es"), 28,
         QStringLiteral("Dora · Alex")},
        {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("Deutsch"), QStringLiteral("🇩🇪"),
         QStringLiteral("vits-piper-de_DE-thorsten-medium-fp16"), std::nullopt, std::nullopt, 0,
         QStringLiteral("Thorsten")},
        {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("Français"), QStringLiteral("🇫🇷"),
         QStringLiteral("kokoro-multi-lang-v1_0"), std::nullopt, QStringLiteral("fr"), 30, QStringLiteral("Siwis")},
        {QStringLiteral("ru"), QStringLiteral("Russian"), QStringLiteral("Русский"), QStringLiteral("🇷🇺"),
         QStringLiteral("vits-piper-ru_RU-irina-medium-fp16"), std::nullopt, std::nullopt, 0, QStringLiteral("Irina")},
        {QStringLiteral("zh"), QStringLiteral("Chinese"), QStringLiteral("中文"), QStringLiteral("🇨🇳"),
         QStringLiteral("kokoro-multi-lang-v1_0"), std::nullopt, QStringLiteral("zh"), 47,
         QStringLiteral("Xiaoxiao · Yunxi")},
    };
    return rows;
}

// The vits rows require only tokens.txt by name, since their model file has no fixed name;
// looksLikeModelDir finds it by its .onnx suffix.
const QList<TtsAssetSpec> &assets()
{
    static const QList<TtsAssetSpec> rows = {
        {QStringLiteral("kokoro-multi-lang-v1_0"),
         TtsEngineKind::kokoro,
         QStringLiteral("Kokoro multilingual"),
         400,
         {QStringLiteral("model.onnx"), QStringLiteral("voices.bin"), QStringLiteral("tokens.txt"),
          QStringLiteral("lexicon-us-en.txt"), QStringLiteral("lexicon-zh.txt")},
         {QStringLiteral("lexicon-us-en.txt"), QStringLiteral("lexicon-zh.txt")},
         {QStringLiteral("phone-zh.fst"), QStringLiteral("date-zh.fst"), QStringLiteral("number-zh.fst")}},
        {QStringLiteral("kokoro-en-v0_19"),
         TtsEngineKind::kokoro,
         QStringLiteral("Kokoro English (legacy)"),
         335,
         {QStringLiteral("model.onnx"), QStringLiteral("voices.bin"), QStringLiteral("tokens.txt")},
         {},
         {}},
        {QStringLiteral("vits-piper-de_DE-thorsten-medium-fp16"),
         TtsEngineKind::vits,
         QStringLiteral("Piper German (Thorsten)"),
         34,
         {QStringLiteral("tokens.txt")},
         {},
         {}},
        {QStringLiteral("vits-piper-ru_RU-irina-medium-fp16"),
         TtsEngineKind::vits,
         QStringLiteral("Piper Russian (Irina)"),
         34,
         {QStringLiteral("tokens.txt")},
         {},
         {}},
    };
    return rows;
}

// Gives a copy of the row, or none for a missing, empty or unlisted language. " zh_CN " is
// trimmed, lowered and cut to "zh"; "pt-BR" becomes "pt", which has no row.
std::optional<TtsLanguageSpec> byId(const std::optional<QString> &language)
{
    if (!language || language->isEmpty()) return std::nullopt;
    QString key = language->trimmed().toLower();
    // Every synthesis looks its language up here: a scan, not a pattern compiled per call.
    const auto cut = std::find_if(key.cbegin(), key.cend(), [](QChar c) { return c == u'-' || c == u'_'; });
    if (cut != key.cend()) key.truncate(cut - key.cbegin());
    for (const TtsLanguageSpec &row : languages())
        if (row.id == key) return row;
    return std::nullopt;
}

std::optional<TtsAssetSpec> assetById(const QString &id)
{
    for (const TtsAssetSpec &row : assets())
        if (row.id == id) return row;
    return std::nullopt;
}

// Tries the preferred language, then the detected one, then the table in order, and returns the
// first that is ready. With "fr-FR" preferred, "de" detected and only de and en ready, the answer
// is "de". Duplicates among the candidates do no harm, as the first hit returns. None comes back
// when ready is empty or holds only ids outside the table.
std::optional<QString> pickReadyLanguage(const std::optional<QString> &preferred,
                                         const std::optional<QString> &detected, const QSet<QString> &ready)
{
    if (ready.isEmpty()) return std::nullopt;
    QStringList candidates;
    if (const auto p = byId(preferred)) candidates << p->id;
    if (const auto d = byId(detected)) candidates << d->id;
    for (const TtsLanguageSpec &row : languages())
        candidates << row.id;
    for (const QString &id : candidates)
        if (ready.contains(id)) return id;
    return std::nullopt;
}

QString detect(const QString &text)
{
    // A single Chinese character decides, even in a text that is otherwise Latin or Cyrillic, so
    // this loop must run before the Cyrillic one. The test sees UTF-16 units; surrogates lie
    // outside both ranges, so rarer characters stored as pairs do not count.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)) return QStringLiteral("zh");
    }
    // Any letter of the Cyrillic block gives Russian, other languages written in that script
    // included.
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return QStringLiteral("ru");
    const QString lower = text.toLower();
    int de = 0;
    int es = 0;
    int fr = 0;
    // Each test adds its points once, however many hits there are, so a score is 0, 2, 6 or 8.
    // Special letters outweigh common words: "El niño" gets 6 for the ñ and 2 for "el", making 8
    // for Spanish.
    if (anyChar(lower, QStringLiteral("äöüß"))) de += 6;
    if (anyChar(lower, QStringLiteral("ñ¿¡"))) es += 6;
    if (anyChar(lower, QStringLiteral("àâæçéèêëïîôœùûÿ"))) fr += 6;
    if (anyWord(lower, {QStringLiteral("der"), QStringLiteral("die"), QStringLiteral("das"), QStringLiteral("und"),
                        QStringLiteral("nicht"), QStringLiteral("ich"), QStringLiteral("ein"), QStringLiteral("ist"),
                        QStringLiteral("sie"), QStringLiteral("mit")}))
        de += 2;
    if (anyWord(lower, {QStringLiteral("el"), QStringLiteral("los"), QStringLiteral("las"), QStringLiteral("una"),
                        QStringLiteral("qué"), QStringLiteral("más"), QStringLiteral("pero"), QStringLiteral("está"),
                        QStringLiteral("como"), QStringLiteral("para")}))
        es += 2;
    if (anyWord(lower, {QStringLiteral("le"), QStringLiteral("la"), QStringLiteral("les"), QStringLiteral("une"),
                        QStringLiteral("est"), QStringLiteral("que"), QStringLiteral("pas"), QStringLiteral("pour"),
                        QStringLiteral("dans"), QStringLiteral("avec"), QStringLiteral("vous")}))
        fr += 2;
    const int best = std::max({de, es, fr});
    // With steps of 2 and 6, below 2 means that nothing matched, and English is the default.
    if (best < 2) return QStringLiteral("en");
    // Ties go to German, then Spanish, then French: "para la casa" scores 2 for Spanish ("para")
    // and 2 for French ("la"), and gives "es".
    if (de == best) return QStringLiteral("de");
    if (es == best) return QStringLiteral("es");
    return QStringLiteral("fr");
}

// Ids are unique only within a voice pack: 0 is Alloy, Thorsten or Irina depending on the
// language. A missing or unknown language gets the English list.
QList<TtsSpeaker> speakersFor(const std::optional<QString> &language)
{
    const auto entry = byId(language);
    const QString id = entry ? entry->id : QString();
    if (id == u"es") return {speaker(28, "ef_dora", "Dora", "female"), speaker(29, "em_alex", "Alex", "male")};
    if (id == u"fr") return {speaker(30, "ff_siwis", "Siwis", "female")};
    if (id == u"zh")
        return {speaker(45, "zf_xiaobei", "Xiaobei", "female"),   speaker(46, "zf_xiaoni", "Xiaoni", "female"),
                speaker(47, "zf_xiaoxiao", "Xiaoxiao", "female"), speaker(48, "zf_xiaoyi", "Xiaoyi", "female"),
                speaker(49, "zm_yunjian", "Yunjian", "male"),     speaker(50, "zm_yunxi", "Yunxi", "male"),
                speaker(51, "zm_yunxia", "Yunxia", "male"),       speaker(52, "zm_yunyang", "Yunyang", "male")};
    if (id == u"de") return {speaker(0, "thorsten", "Thorsten", "male")};
    if (id == u"ru") return {speaker(0, "irina", "Irina", "female")};
    return {speaker(0, "af_alloy", "Alloy", "female"),
            speaker(1, "af_bella", "Bella", "female"),
            speaker(2, "af_nicole", "Nicole", "female"),
            speaker(3, "af_sarah", "Sarah", "female"),
            speaker(4, "af_sky", "Sky", "female"),
            speaker(5, "am_adam", "Adam", "male"),
            speaker(6, "am_michael", "Michael", "male"),
            speaker(7, "bf_emma", "Emma (British)", "female"),
            speaker(8, "bf_isabella", "Isabella (British)", "female"),
            speaker(9, "bm_george", "George (British)", "male"),
            speaker(10, "bm_lewis", "Lewis (British)", "male")};
}

// Searches the English list first, so id 0 is shown as "Alloy" even if a German or Russian voice
// is meant. It expects ids as speakersFor lists them: an English id already changed by
// mapSpeakerId, such as 11, is in no list and gives "Speaker 11".
QString speakerDisplayName(int id)
{
    QList<QList<TtsSpeaker>> lists{speakersFor(std::nullopt)};
    for (const TtsLanguageSpec &row : languages())
        lists << speakersFor(row.id);
    for (const auto &list : lists)
        for (const TtsSpeaker &s : list)
            if (s.id == id) return s.name;
    return QStringLiteral("Speaker ") + QString::number(id);
}

int mapSpeakerId(const QString &language, int id)
{
    const auto entry = byId(language);
    const QString lang = entry ? entry->id : QString();
    if (lang == u"en") {
        // The English ids 0..10 are positions in this array: 5 (Adam) becomes 11 and 10 (Lewis)
        // becomes 27. Apply the mapping only once, since 2 becomes 6 and a second pass would turn
        // that into 16. Ids outside the range pass through unchanged.
        static const int map[] = {0, 2, 6, 9, 10, 11, 16, 21, 22, 26, 27};
        return id >= 0 && id <= 10 ? map[id] : id;
    }
    // An id that does not belong to the language, perhaps left from another one, is replaced by a
    // default voice: 5 with "zh" gives 47.
    if (lang == u"zh") return id >= 45 && id <= 52 ? id : 47;
    if (lang == u"es") return id == 28 || id == 29 ? id : 28;
    if (lang == u"fr") return 30;
    // German and Russian have one speaker each, with id 0; an unknown language ends here too.
    return 0;
}

qint64 minimumFileSize(const QString &fileName)
{
    // The floors are 50 MiB for the model and 512 KiB for the voices, so a file cut off early is
    // not taken for a whole one. Other files must merely not be empty.
    if (fileName == u"model.onnx") return 52428800;
    if (fileName == u"voices.bin") return 524288;
    return 1;
}

std::optional<QString> findOnnxFile(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    // Looks only at the folder itself, not below it. Sorting by name makes the choice repeatable
    // when several models lie there.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name))
        if (info.fileName().toLower().endsWith(u".onnx")) return info.filePath();
    return std::nullopt;
}

// Checks that the files exist and are large enough; their contents are not read. Both engine kinds
// need the espeak-ng-data folder.
bool looksLikeModelDir(const QString &folder, const TtsAssetSpec &asset)
{
    const QDir dir(folder);
    if (!dir.exists() || !QFileInfo(dir.filePath(QStringLiteral("espeak-ng-data"))).isDir()) return false;
    for (const QString &name : asset.requiredFiles) {
        const QFileInfo info(dir.filePath(name));
        if (!info.isFile() || info.size() < minimumFileSize(name)) return false;
    }
    // A kokoro pack lists model.onnx among its required files, so the loop has already checked its
    // size. For vits the model still has to be found and measured.
    if (asset.engine == TtsEngineKind::kokoro) return true;
    const std::optional<QString> model = findOnnxFile(folder);
    return model && QFileInfo(*model).size() >= kVitsModelMinimumBytes;
}

// Accepts a full locale, as byId does, and uses the English phrase for a language without a row.
QString testPhraseFor(const QString &language)
{
    const auto entry = byId(language);
    const QString id = entry ? entry->id : QString();
    if (id == u"es") return QStringLiteral("Hola. Así es como sueno ahora.");
    if (id == u"de") return QStringLiteral("Hallo. So klinge ich jetzt.");
    if (id == u"fr") return QStringLiteral("Bonjour. Voici comment je sonne maintenant.");
    if (id == u"ru") return QStringLiteral("Привет. Вот как я сейчас звучу.");
    if (id == u"zh") return QStringLiteral("你好。这就是我现在的声音。");
    return QStringLiteral("Hello. This is how I sound now.");
}

} // namespace TtsLanguageCatalog

/*
 * Turns the bytes of a PNG, zip or JSON file into a CharacterCard, and a card into a persona
 * prompt. parseCharacterCardFile chooses the container; the paths meet again in
 * parseCharacterCardJson, which yields text only, and images are attached afterwards through
 * withImages. Zip data is inflated through one ZipBudget per archive, whose running total lasts
 * across reopened readers. Refusals leave as CharacterCardException with a sentence for the user,
 * while errors of the JSON parser pass through unchanged, except for PNG chunks, where they only
 * mean that the next reading is tried.
 */
#include "CharacterCard.h"

#include "utils/ExpressionTags.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

using json = nlohmann::ordered_json;
namespace Limits = CharacterCardLimits;

// The sentence is kept twice, as UTF-8 for what() and as a QString for callers that show it.
CharacterCardException::CharacterCardException(const QString &text)
    : std::runtime_error(text.toStdString()), message(text)
{
}

CharacterCard CharacterCard::withImages(std::optional<CardImage> newAvatar, std::optional<SpriteMap> newSprites) const
{
    CharacterCard copy = *this;
    if (newAvatar) copy.avatar = std::move(newAvatar);
    // An empty map that is present clears the sprites; only an absent one keeps them.
    if (newSprites) copy.expressionSprites = std::move(*newSprites);
    return copy;
}

namespace
{

const QString kNotACard =
    QStringLiteral("Not a character card. Use a SillyTavern card PNG, a .json card or a .charx file.");
const QString kPngWithoutCard = QStringLiteral("This PNG has no character card data. Export it from SillyTavern or "
                                               "download the card PNG, not a plain image.");

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

[[noreturn]] void tooLarge(const QString &what, qint64 cap)
{
    throw CharacterCardException(QStringLiteral("%1 is too large to import (over %2 MB).").arg(what, megabytes(cap)));
}

// ---------------------------------------------------------------- values

QString cardString(const json &object, const char *key)
{
    // A missing key and a null both give empty text, so callers need only test isEmpty().
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return Json::textForm(*it).trimmed();
}

// Anything but an array gives an empty list, and null or blank elements are dropped: ["Hi", null,
// " "] leaves one entry.
QStringList cardStringList(const json &object, const char *key)
{
    const auto it = object.find(key);
    QStringList list;
    if (it == object.end() || !it->is_array()) return list;
    for (const json &element : *it) {
        const QString text = element.is_null() ? QString() : Json::textForm(element).trimmed();
        if (!text.isEmpty()) list.append(text);
    }
    return list;
}

// The fallback key is read when the first one is missing, null or blank: {"name": null,
// "char_name": "Ann"} gives "Ann". A null fallback means there is no second key.
QString firstOf(const json &object, const char *key, const char *fallback)
{
    const QString value = cardString(object, key);
    return value.isEmpty() && fallback ? cardString(object, fallback) : value;
}

QString lenientUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes); // malformed sequences become U+FFFD
}

json decodeJsonObject(const QString &text)
{
    // The cap is measured on the UTF-8 form the parser receives, which can be longer than the
    // count of QString units.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > Limits::kMaxCardJsonBytes) tooLarge(QStringLiteral("The card JSON"), Limits::kMaxCardJsonBytes);
    json value = JsonInput::parse(utf8.toStdString());
    if (!value.is_object()) throw CharacterCardException(QStringLiteral("The card JSON is not an object."));
    return value;
}

// ---------------------------------------------------------------- PNG

bool isPng(const QByteArray &bytes)
{
    static const char signature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    return bytes.size() >= 8 && QByteArrayView(bytes).first(8) == QByteArrayView(signature, 8);
}

bool isZip(const QByteArray &bytes)
{
    // This is the signature of a local file header, so a zip without entries, which starts with
    // another record, does not match.
    return bytes.size() > 4 && bytes.startsWith(QByteArrayView("PK\x03\x04", 4));
}

// A zlib stream inflated with streaming calls under the chunk cap: the size a
// stream claims is never trusted. None for a broken stream.
std::optional<QByteArray> inflateCapped(QByteArrayView input)
{
    // Zeroed allocator fields make zlib use its own allocator, so they must be set before
    // inflateInit.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    // Made only once inflateInit has succeeded; it releases zlib's state on every way out,
    // including the throw from tooLarge. The struct itself lives on the stack and is not freed.
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, &inflateEnd);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    // The input comes from one PNG chunk, whose length field has 32 bits, so the cast loses
    // nothing.
    stream.avail_in = uInt(input.size());
    QByteArray output;
    char buffer[64 * 1024];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof(buffer);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR ends here too: inflate returns it when it can make no progress, as with a
        // stream cut short.
        if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
        const qint64 produced = qint64(sizeof(buffer) - stream.avail_out);
        // Tested before the append, so output stays within the cap. This throws, where a broken
        // stream only returns nothing: an oversized chunk ends the whole import, while a broken
        // one is passed over.
        if (output.size() + produced > Limits::kMaxTextChunkBytes)
            tooLarge(QStringLiteral("A text chunk of the card"), Limits::kMaxTextChunkBytes);
        output.append(buffer, produced);
        if (rc == Z_STREAM_END) return output;
        if (stream.avail_in == 0 && produced == 0) return std::nullopt; // truncated stream
    }
}

struct TextChunk {
    QString keyword;
    QString text;
};

std::optional<TextChunk> readTextChunk(QByteArrayView type, QByteArrayView data)
{
    const qsizetype zero = data.indexOf('\0');
    // Refuses both a chunk without a terminator (-1) and an empty keyword (0).
    if (zero <= 0) return std::nullopt;
    TextChunk chunk{.keyword = QString::fromLatin1(data.first(zero)), .text = {}};
    QByteArrayView rest = data.sliced(zero + 1);
    if (type == "tEXt") {
        chunk.text = QString::fromLatin1(rest);
    } else if (type == "zTXt") {
        if (rest.isEmpty()) return std::nullopt;
        // The byte skipped is the compression method, which is not looked at; PNG defines only the
        // zlib one.
        const std::optional<QByteArray> inflated = inflateCapped(rest.sliced(1));
        if (!inflated) return std::nullopt;
        chunk.text = QString::fromLatin1(*inflated);
    } else { // iTXt
        // After the keyword come a compression flag, a method byte, a language tag and a
        // translated keyword, each of the last two ended by a zero, then the text. For 0, 0, "en",
        // 0, 0, "abc" the first cut leaves "en", 0, 0, "abc", the second 0, "abc" and the third
        // "abc".
        if (rest.size() < 2) return std::nullopt;
        const bool compressed = rest.at(0) == 1;
        rest = rest.sliced(2);
        const qsizetype languageEnd = rest.indexOf('\0');
        if (languageEnd < 0) return std::nullopt;
        rest = rest.sliced(languageEnd + 1);
        const qsizetype translatedEnd = rest.indexOf('\0');
        if (translatedEnd < 0) return std::nullopt;
        rest = rest.sliced(translatedEnd + 1);
        if (compressed) {
            const std::optional<QByteArray> inflated = inflateCapped(rest);
            if (!inflated) return std::nullopt;
            chunk.text = lenientUtf8(*inflated);
        } else {
            chunk.text = lenientUtf8(rest);
        }
    }
    return chunk;
}

// Makes wrapped or unpadded base64 acceptable to the strict decoder: "QUJD RA" loses its space
// and, at six characters, gets two "=" to become "QUJDRA==".
QString cleanBase64(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    while (text.size() % 4 != 0)
        text.append(QLatin1Char('='));
    return text;
}

// Reads the text as base64 first and as plain JSON second. Plain JSON cannot pass for base64,
// since "{" is not in that alphabet and the decoder aborts on it, so it reaches the second attempt
// unharmed.
std::optional<json> jsonFromChunkText(const QString &text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(cleanBase64(text).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
        // Stateless makes a sequence cut off at the end an error instead of something held back
        // for a next call. The decoding runs when the result is converted to QString, so
        // hasError() has to be asked after that line.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString utf8 = strict.decode(*decoded);
        if (!strict.hasError()) {
            try {
                // Parser errors and refusals are both swallowed here: they mean that this reading
                // does not fit, and the raw text still gets its turn.
                return decodeJsonObject(utf8);
            } catch (const json::exception &) {
            } catch (const CharacterCardException &) {
            }
        }
    }
    try {
        return decodeJsonObject(text);
    } catch (const json::exception &) {
    } catch (const CharacterCardException &) {
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- CHARX

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

const QString kBadCharx = QStringLiteral("The .charx file is not a valid zip.");

// How the sentences name the archive being read: a card's .charx or a sprite zip.
struct ZipWording {
    QString invalid;
    QString entry; // "A file inside the .charx"
    QString whole; // "The unpacked .charx"
    // "%1" takes the entry limit, filled in by walkZip.
    QString tooMany;
};

const ZipWording &charxWording()
{
    static const ZipWording wording{kBadCharx, QStringLiteral("A file inside the .charx"),
                                    QStringLiteral("The unpacked .charx"),
                                    QStringLiteral("The .charx file holds too many files (over %1).")};
    return wording;
}

const ZipWording &spriteZipWording()
{
    static const ZipWording wording{QStringLiteral("The sprite archive is not a valid zip."),
                                    QStringLiteral("A file inside the sprite archive"),
                                    QStringLiteral("The unpacked sprite archive"),
                                    QStringLiteral("The sprite archive holds too many files (over %1).")};
    return wording;
}

// An entry whose data cannot be inflated (a bad CRC, a broken stream): one
// damaged asset is passed over, not the whole card.
class DamagedZipEntry : public CharacterCardException
{
public:
    using CharacterCardException::CharacterCardException;
};

// libarchive reads from the caller's buffer without copying it, so bytes must outlive the returned
// reader. The reader only moves forward: going back to an earlier entry means opening the zip
// again.
ArchivePtr openZip(const QByteArray &bytes, const ZipWording &wording = charxWording())
{
    // Owned before anything can throw, so a failed open frees the reader as well.
    ArchivePtr zip(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_memory(zip.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK)
        throw CharacterCardException(wording.invalid);
    return zip;
}

QString entryPath(archive_entry *entry)
{
    // The UTF-8 form is null when the name cannot be converted; the raw bytes are then read in the
    // local encoding. An entry with neither has an empty path.
    if (const char *utf8 = archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry)) return QString::fromLocal8Bit(raw);
    return {};
}

// Inflation is bounded per entry, in all, and relative to the archive's size,
// whatever sizes the entry headers claim.
class ZipBudget
{
public:
    // The expansion cap grows with the archive: 10 KB may unpack to 1000 KB. From about 2.6 MB
    // upwards the fixed total of 256 MB is the lower limit. Counting at least one byte keeps the
    // cap above zero for empty input.
    explicit ZipBudget(qint64 archiveBytes, const ZipWording &wording = charxWording())
        : m_expansionCap(qMax<qint64>(archiveBytes, 1) * Limits::kMaxZipExpansion), m_wording(wording)
    {
    }

    // Throws DamagedZipEntry when the entry's data cannot be read.
    QByteArray read(archive *zip, archive_entry *entry)
    {
        // An honest header that states too much is refused here before any memory is set aside;
        // the loop catches the others.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > Limits::kMaxZipEntryBytes)
            tooLarge(m_wording.entry, Limits::kMaxZipEntryBytes);
        // Read straight into the buffer; the stated size is only a hint for
        // its first allocation, the caps hold whatever the data turns out to be.
        QByteArray data;
        // The check above keeps this to 32 MB plus 64 KB. The spare 64 KB leaves room for the last
        // read, the one that returns 0, so an entry of the stated size is read without growing the
        // buffer.
        if (archive_entry_size_is_set(entry)) data.reserve(qsizetype(archive_entry_size(entry)) + 64 * 1024);
        qsizetype used = 0;
        for (;;) {
            // Each read gets at least 64 KB of room, and the first one all the reserved capacity.
            // The array's size runs ahead of the data meanwhile; used holds the real length.
            if (data.size() - used < 64 * 1024) data.resize(qMax<qsizetype>(used + 64 * 1024, data.capacity()));
            const la_ssize_t n = archive_read_data(zip, data.data() + used, size_t(data.size() - used));
            // libarchive's warnings are negative too, so they count as damage here.
            if (n < 0) throw DamagedZipEntry(m_wording.invalid);
            if (n == 0) break;
            if (used + n > Limits::kMaxZipEntryBytes) tooLarge(m_wording.entry, Limits::kMaxZipEntryBytes);
            m_total += n;
            // tooLarge throws the base class and not DamagedZipEntry, so parseCharx does not pass
            // over an entry that breaks a cap: the import ends.
            if (m_total > Limits::kMaxZipTotalBytes || m_total > m_expansionCap)
                tooLarge(m_wording.whole, qMin(Limits::kMaxZipTotalBytes, m_expansionCap));
            used += n;
        }
        // Cuts off the unused room, which would otherwise be returned as part of the file.
        data.resize(used);
        return data;
    }

private:
    qint64 m_expansionCap;
    // Held by reference, so the wording must outlive the budget; charxWording and spriteZipWording
    // both return statics.
    const ZipWording &m_wording;
    // Adds up over all read() calls, and bytes read from an entry before it proved damaged stay
    // counted.
    qint64 m_total = 0;
};

// Calls visit(index, path, entry) for every file entry in the archive's order,
// index counting every entry, until it returns false; at most kMaxZipEntries
// entries.
template <typename Visit> void walkZip(archive *zip, Visit &&visit, const ZipWording &wording = charxWording())
{
    archive_entry *entry = nullptr;
    int count = 0;
    for (;;) {
        // The entry belongs to the reader and is reused for the next header, so a visitor must
        // read its data at once and not keep the pointer.
        const int rc = archive_read_next_header(zip, &entry);
        if (rc == ARCHIVE_EOF) return;
        // A header with a mere warning is still used; ARCHIVE_FAILED and ARCHIVE_FATAL lie below
        // ARCHIVE_WARN and throw.
        if (rc < ARCHIVE_WARN) throw CharacterCardException(wording.invalid);
        // Counted before folders and links are skipped, so they use up the limit as well, and an
        // index means the same entry in each walk over the same bytes. The 2000th entry passes,
        // the next one throws.
        if (++count > Limits::kMaxZipEntries) throw CharacterCardException(wording.tooMany.arg(Limits::kMaxZipEntries));
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        if (!visit(count - 1, entryPath(entry), entry)) return;
    }
}

struct CardAsset {
    QString kind;
    QString name;
    // Compared with the zip's paths as it stands, so folders and case must match exactly.
    QString entryName;
    QString extension;
};

// Lists the assets stored inside the container, in the card's order; those with other URIs are
// left out. A card without a "data" object or an "assets" array has none, which is no error.
QList<CardAsset> embeddedAssets(const json &card)
{
    QList<CardAsset> assets;
    const auto data = card.find("data");
    if (data == card.end() || !data->is_object()) return assets;
    const auto list = data->find("assets");
    if (list == data->end() || !list->is_array()) return assets;
    static const QRegularExpression embedPrefix(QStringLiteral("^embedd?ed://"));
    for (const json &asset : *list) {
        if (!asset.is_object()) continue;
        const QString uri = cardString(asset, "uri");
        if (!uri.startsWith(QLatin1String("embed"))) continue;
        QString entryName = uri;
        entryName.remove(embedPrefix);
        QString extension = cardString(asset, "ext");
        if (extension.isEmpty()) extension = uri.mid(uri.lastIndexOf(QLatin1Char('.')) + 1);
        assets.append(CardAsset{.kind = cardString(asset, "type").toLower(),
                                .name = cardString(asset, "name"),
                                .entryName = entryName,
                                .extension = extension.toLower()});
    }
    return assets;
}

// Works in two passes, because the card says which images are wanted and may stand behind them in
// the zip. The first pass stops at card.json; the second starts from a new reader. Both draw on
// the same budget.
CharacterCard parseCharx(const QByteArray &bytes)
{
    ZipBudget budget(bytes.size());
    std::optional<QByteArray> cardBytes;
    {
        const ArchivePtr zip = openZip(bytes);
        walkZip(zip.get(), [&](int, const QString &path, archive_entry *entry) {
            // Matches in any folder and any case, such as "export/Card.JSON"; the first match in
            // archive order is taken.
            if (path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower() != QLatin1String("card.json")) return true;
            // Tighter than the 32 MB the budget allows an entry. When the header states no size,
            // decodeJsonObject applies the same cap after inflating.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > Limits::kMaxCardJsonBytes)
                tooLarge(QStringLiteral("The card JSON"), Limits::kMaxCardJsonBytes);
            // Without its card the file is no card at all.
            try {
                cardBytes = budget.read(zip.get(), entry);
            } catch (const DamagedZipEntry &) {
                throw CharacterCardException(kBadCharx);
            }
            return false;
        });
    }
    if (!cardBytes) throw CharacterCardException(QStringLiteral("The .charx file has no card.json."));
    const json object = decodeJsonObject(lenientUtf8(*cardBytes));
    const CharacterCard card = parseCharacterCardJson(object);

    const QList<CardAsset> assets = embeddedAssets(object);
    if (assets.isEmpty()) return card;
    // Only the entries the card names are inflated.
    QSet<QString> wanted;
    for (const CardAsset &asset : assets)
        wanted.insert(asset.entryName);
    QHash<QString, QByteArray> images;
    // A damaged asset is passed over. The reader may be past saving after it,
    // so the zip is opened again and the walk goes on with the next entry.
    QSet<QString> damaged;
    int resumeAt = 0;
    // Goes round again only after a damaged entry. Damage at index 4 sets resumeAt to 5, and the
    // next walk passes entries 0 to 4 unread. Each extra round has added a new path to damaged, so
    // there are at most as many as there are wanted names.
    for (bool walking = true; walking;) {
        walking = false;
        const ArchivePtr zip = openZip(bytes);
        walkZip(zip.get(), [&](int index, const QString &path, archive_entry *entry) {
            // When a path occurs twice in the zip, the first entry settles it, whether it was read
            // or found damaged.
            if (index < resumeAt || !wanted.contains(path) || images.contains(path) || damaged.contains(path))
                return true;
            try {
                images.insert(path, budget.read(zip.get(), entry));
            } catch (const DamagedZipEntry &) {
                damaged.insert(path);
                resumeAt = index + 1;
                walking = true;
                return false;
            }
            // Ends the walk once each wanted name is either read or given up, so the rest of the
            // archive is not gone through.
            return images.size() + damaged.size() < wanted.size();
        });
    }

    std::optional<CardImage> avatar;
    CharacterCard::SpriteMap sprites;
    for (const CardAsset &asset : assets) {
        const auto image = images.constFind(asset.entryName);
        if (image == images.constEnd()) continue;
        // QByteArray shares its data, so several assets that name one entry do not multiply the
        // memory.
        const CardImage cardImage{.bytes = *image, .extension = asset.extension};
        if (asset.kind == QLatin1String("icon")) {
            // The first icon serves until one named "main" replaces it; of several named "main"
            // the last one stays.
            if (!avatar || asset.name == QLatin1String("main")) avatar = cardImage;
        } else if (asset.kind == QLatin1String("emotion")) {
            // Names that give no expression label are dropped, and different names can lead to the
            // same label, hence the check for a taken one.
            const std::optional<QString> label = ExpressionTags::normalizeExpressionLabel(asset.name);
            if (!label) continue;
            const bool taken = std::any_of(sprites.cbegin(), sprites.cend(),
                                           [&](const auto &sprite) { return sprite.first == *label; });
            if (!taken) sprites.append({*label, cardImage});
        }
    }
    return card.withImages(avatar, sprites);
}

// ---------------------------------------------------------------- prompt

// Every match replaced by the literal text: QString::replace would read "\1"
// in a character's name as a back-reference.
QString replaceLiterally(const QString &text, const QRegularExpression &pattern, const QString &replacement)
{
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Matches are found in the original text and the result is built beside it, so inserted
        // text is not searched again in this pass. For "a<BOT>b" and "X" this adds "a", then "X",
        // and from moves to 6 for the closing "b".
        out += QStringView(text).sliced(from, match.capturedStart() - from);
        out += replacement;
        from = match.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

// Turns each line holding only <START> into a "---" rule between dialogues, then drops a rule at
// the very start, which would separate nothing: "<START>", "Hi", "<START>", "Yo" on four lines
// becomes "Hi", "---", "Yo".
QString exampleDialogue(QString text)
{
    static const QRegularExpression startLine(QStringLiteral("^\\s*<START>\\s*$"), QRegularExpression::MultilineOption);
    static const QRegularExpression leadingRule(QStringLiteral("^\\s*---\\s*"));
    text = replaceLiterally(text, startLine, QStringLiteral("---"));
    const QRegularExpressionMatch lead = leadingRule.match(text);
    if (lead.hasMatch()) text.remove(0, lead.capturedEnd());
    return text;
}

} // namespace

std::optional<json> readPngCardJson(const QByteArray &bytes)
{
    if (!isPng(bytes)) return std::nullopt;
    QString ccv3;
    QString chara;
    bool hasCcv3 = false;
    bool hasChara = false;
    const qint64 length = bytes.size();
    qint64 offset = 8;
    // Twelve bytes are the smallest chunk: length, type and checksum of four bytes each, with no
    // data.
    while (offset + 12 <= length) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + offset);
        // The length is big-endian: 0, 0, 1, 2 means 258. Widening each byte before the shift
        // keeps a first byte of 128 or more from overflowing an int.
        const qint64 chunkLength = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
        const QByteArrayView type(bytes.constData() + offset + 4, 4);
        const qint64 dataStart = offset + 8;
        // The 4 steps over the checksum, which is not compared. A first chunk at offset 8 with 13
        // bytes of data starts them at 16 and ends at 33.
        const qint64 next = dataStart + chunkLength + 4;
        // A chunk that runs past the end stops the walk, but text chunks found before it are still
        // used.
        if (next > length) break;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const QByteArrayView data(bytes.constData() + dataStart, chunkLength);
            if (const std::optional<TextChunk> chunk = readTextChunk(type, data)) {
                const QString keyword = chunk->keyword.toLower();
                if (keyword == QLatin1String("ccv3")) {
                    // A later chunk with the same keyword replaces the earlier one.
                    ccv3 = chunk->text;
                    hasCcv3 = true;
                } else if (keyword == QLatin1String("chara")) {
                    chara = chunk->text;
                    hasChara = true;
                }
            }
        }
        if (type == "IEND") break;
        offset = next;
    }
    // A "ccv3" chunk that is present but unreadable does not end the search; "chara" is tried
    // next.
    if (hasCcv3)
        if (std::optional<json> card = jsonFromChunkText(ccv3)) return card;
    if (hasChara)
        if (std::optional<json> card = jsonFromChunkText(chara)) return card;
    return std::nullopt;
}

CharacterCard parseCharacterCardJson(const json &object)
{
    // Points into the caller's JSON, so nothing is copied and object must stay alive during the
    // call.
    const json *source = &object;
    const QString cardFormat = cardString(object, kCharacterCardFormatField);
    // These versions keep their fields under "data". If that is missing or not an object, or the
    // version is another one, the fields are read from the top level.
    if (cardFormat == QLatin1String("chara_card_v2") || cardFormat == QLatin1String("chara_card_v3")) {
        const auto data = object.find("data");
        if (data != object.end() && data->is_object()) source = &*data;
    }
    const json &s = *source;
    CharacterCard card;
    card.name = firstOf(s, "name", "char_name");
    card.description = firstOf(s, "description", "char_persona");
    card.personality = cardString(s, "personality");
    card.scenario = firstOf(s, "scenario", "world_scenario");
    card.firstMes = firstOf(s, "first_mes", "char_greeting");
    card.alternateGreetings = cardStringList(s, "alternate_greetings");
    card.mesExample = firstOf(s, "mes_example", "example_dialogue");
    card.systemPrompt = cardString(s, "system_prompt");
    card.postHistoryInstructions = cardString(s, "post_history_instructions");
    // cardString trims, so a name of blanks is refused too; this check is what keeps
    // CharacterCard::name filled.
    if (card.name.isEmpty()) throw CharacterCardException(QStringLiteral("The card has no character name."));

    const auto book = s.find("character_book");
    if (book != s.end() && book->is_object()) {
        const auto entries = book->find("entries");
        if (entries != book->end() && entries->is_array()) {
            for (const json &entry : *entries) {
                if (!entry.is_object()) continue;
                const QString content = cardString(entry, "content");
                if (content.isEmpty()) continue;
                const auto enabled = entry.find("enabled");
                // Only a literal false disables an entry; a missing or non-boolean value leaves it
                // enabled. Disabled and empty entries are not added to skippedLoreCount.
                if (enabled != entry.end() && enabled->is_boolean() && !enabled->get<bool>()) continue;
                const auto constant = entry.find("constant");
                if (constant != entry.end() && constant->is_boolean() && constant->get<bool>())
                    card.constantLore.append(content);
                else
                    ++card.skippedLoreCount;
            }
        }
    }
    return card;
}

CharacterCard parseCharacterCardFile(const QString &fileName, const QByteArray &bytes)
{
    if (bytes.size() > Limits::kMaxFileBytes) tooLarge(QStringLiteral("The card file"), Limits::kMaxFileBytes);
    // The signature goes before the file name, so a PNG called "x.charx" is read as a PNG.
    if (isPng(bytes)) {
        const std::optional<json> object = readPngCardJson(bytes);
        if (!object) throw CharacterCardException(kPngWithoutCard);
        // The whole file becomes the avatar, its text chunks included.
        return parseCharacterCardJson(*object).withImages(
            CardImage{.bytes = bytes, .extension = QStringLiteral("png")});
    }
    // The name alone is enough, so a broken .charx is reported as such and not as an unknown kind
    // of file.
    if (fileName.toLower().endsWith(QLatin1String(".charx")) || isZip(bytes)) return parseCharx(bytes);
    const QString text = lenientUtf8(bytes).trimmed();
    // Gives other files a readable sentence here instead of a parser error.
    if (!text.startsWith(QLatin1Char('{'))) throw CharacterCardException(kNotACard);
    return parseCharacterCardJson(decodeJsonObject(text));
}

QList<std::pair<QString, QByteArray>> readSpriteArchive(const QByteArray &zipBytes)
{
    // Handed to all three helpers below, since their default wording speaks of a .charx.
    const ZipWording &wording = spriteZipWording();
    if (zipBytes.size() > Limits::kMaxFileBytes) tooLarge(QStringLiteral("The sprite archive"), Limits::kMaxFileBytes);
    ZipBudget budget(zipBytes.size(), wording);
    QList<std::pair<QString, QByteArray>> files;
    const ArchivePtr zip = openZip(zipBytes, wording);
    walkZip(
        zip.get(),
        [&](int, const QString &path, archive_entry *entry) {
            const QStringList segments = path.split(QLatin1Char('/'));
            const bool hidden = std::any_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
                return segment.startsWith(QLatin1Char('.'));
            });
            // Hidden entries are not inflated and use none of the budget, though they count
            // towards the entry limit. Nothing catches DamagedZipEntry here, so one damaged image
            // fails the whole archive, unlike in parseCharx.
            if (!hidden) files.append({path, budget.read(zip.get(), entry)});
            return true;
        },
        wording);
    // Entries sharing a path are all kept, but in no fixed order among themselves, as std::sort is
    // not stable.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return files;
}

QString substituteCardMacros(const QString &text, const QString &characterName, const QString &userName)
{
    static const QRegularExpression charMacro(QStringLiteral("\\{\\{\\s*char\\s*\\}\\}"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression botTag(QStringLiteral("<BOT>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userMacro(QStringLiteral("\\{\\{\\s*user\\s*\\}\\}"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userTag(QStringLiteral("<USER>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression originalMacro(QStringLiteral("\\{\\{\\s*original\\s*\\}\\}"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // With "Ann" and "Bo", "<bot> greets {{ USER }}" becomes "Ann greets Bo": spaces inside the
    // braces and case do not matter.
    QString out = replaceLiterally(text, charMacro, characterName);
    out = replaceLiterally(out, botTag, characterName);
    out = replaceLiterally(out, userMacro, userName);
    out = replaceLiterally(out, userTag, userName);
    return replaceLiterally(out, originalMacro, QString());
}

QString buildPersonaPromptFromCard(const CharacterCard &card, const QString &userName)
{
    const QString &name = card.name;
    // Trims after the substitution, so a piece that holds only {{original}} ends up empty and can
    // be left out.
    const auto finish = [&](const QString &piece) { return substituteCardMacros(piece, name, userName).trimmed(); };
    // A heading with nothing under it is left out like an empty piece.
    const auto section = [&](const QString &heading, const QString &body) {
        // The body is tested on its own, because with its heading the piece would not be empty.
        if (finish(body).isEmpty()) return QString();
        return finish(QStringLiteral("## ") + heading + QLatin1Char('\n') + body);
    };

    QStringList pieces;
    // The built-in instructions stand in only when the card brings no system prompt; the two are
    // not combined.
    const QString instructions = card.systemPrompt.isEmpty()
                                     ? QStringLiteral("You are ") + name + QStringLiteral(". Stay in character as ") +
                                           name + QStringLiteral(" in this conversation with ") + userName +
                                           QStringLiteral(". Write ") + name + QStringLiteral("'s replies only.")
                                     : card.systemPrompt;
    pieces.append(finish(instructions));
    pieces.append(section(name, card.description));
    pieces.append(section(QStringLiteral("Personality"), card.personality));
    pieces.append(section(QStringLiteral("Scenario"), card.scenario));
    // The entries share one heading, in the card's order, with a blank line between them.
    if (!card.constantLore.isEmpty())
        pieces.append(section(QStringLiteral("World info"), card.constantLore.join(QStringLiteral("\n\n"))));
    pieces.append(section(QStringLiteral("Example dialogue"), exampleDialogue(card.mesExample)));
    pieces.append(finish(card.postHistoryInstructions));

    // The instructions were appended first, so first() has an element to return; the loop filters
    // the pieces after it.
    QStringList kept{pieces.first()};
    for (qsizetype i = 1; i < pieces.size(); ++i)
        if (!pieces.at(i).isEmpty()) kept.append(pieces.at(i));
    return kept.join(QStringLiteral("\n\n"));
}

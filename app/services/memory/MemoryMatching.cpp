// The duplicate rules of the memory store: when a new fact says what a stored
// memory already says, replaces it, or is new.
#include "services/memory/MemoryService.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace
{
// Both normalised texts need this many UTF-16 units before anything looser than equality is tried.
// "likes tea" has 9 and can only equal another text there; "likes milk" has 10 and goes on.
constexpr int kMinContainmentLength = 10;
constexpr int kMinSharedWordBase = 3;
// The share of the smaller word set that the other set must hold too. Of 3 words all 3 are needed,
// as 2/3 is about 0.67; of 4 words 3 are enough, at 0.75.
constexpr double kMinSharedWordShare = 0.7;
constexpr qsizetype kDedupPromptLimit = 50;

bool hasPersonaId(const std::optional<QString> &personaId)
{
    return personaId && !personaId->isEmpty();
}

// The whole character ending at pos, with a surrogate pair joined; a lone surrogate comes back as
// its own unit. 0 stands for the start of the text, which isWordChar rejects, so the edge of a
// text counts as a word boundary.
char32_t codePointBefore(QStringView text, qsizetype pos)
{
    if (pos <= 0) return 0;
    const QChar last = text[pos - 1];
    if (last.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], last);
    return last.unicode();
}

char32_t codePointAt(QStringView text, qsizetype pos)
{
    if (pos >= text.size()) return 0;
    const QChar first = text[pos];
    if (first.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[pos + 1]);
    return first.unicode();
}

bool isWordChar(char32_t c)
{
    return c != 0 && QChar::isLetterOrNumber(c);
}

// Containment on word boundaries: "likes coffee" is not inside "dislikes coffee".
bool containsWords(QStringView haystack, QStringView needle)
{
    if (needle.isEmpty()) return false;
    // A boundary is demanded only at an end of the needle that is itself a letter or digit. A
    // needle ending in "!" may be followed directly by a letter.
    const bool wordStart = isWordChar(codePointAt(needle, 0));
    const bool wordEnd = isWordChar(codePointBefore(needle, needle.size()));
    // After a rejected hit the search moves on by one unit, as a later one may still count: in
    // "dislikes tea, likes tea" the first "likes tea" follows an "s" and is skipped, the second is
    // accepted.
    for (qsizetype pos = haystack.indexOf(needle); pos >= 0; pos = haystack.indexOf(needle, pos + 1)) {
        if (wordStart && isWordChar(codePointBefore(haystack, pos))) continue;
        if (wordEnd && isWordChar(codePointAt(haystack, pos + needle.size()))) continue;
        return true;
    }
    return false;
}

// The distinct maximal runs of letters and digits.
QStringList wordTokens(QStringView text)
{
    QStringList tokens;
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start >= 0) {
            const QString token = text.mid(start, end - start).toString();
            // Tokens must be distinct: _indexAppend adds one posting per token and _probe counts
            // one hit per posting, so a repeat would inflate the count that _overlapsAt compares
            // with the number of tokens.
            if (!tokens.contains(token)) tokens.append(token);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        if (isWordChar(c)) {
            if (start < 0) start = i;
        } else {
            flush(i);
        }
        i += c > 0xFFFF ? 2 : 1;
    }
    // Closes a run that reaches the end of the text, which no separator has ended.
    flush(text.size());
    return tokens;
}

// A memory without a valid time ranks as the oldest possible one.
qint64 rankTime(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The openings of facts that hold one value at a time; applied to lower-cased text.
const QRegularExpression &singleValueSlot()
{
    // Anchored at the start, so such a phrase later in a fact is ignored. The closing word
    // boundary keeps "name isn't" from passing as "name is". Built once, on first use.
    static const QRegularExpression expression(
        QStringLiteral("^(?:the )?(?:user(?:\\x27s)? )?(?:lives in|is based in|is located in|is from|name is|"
                       "is named|is called|goes by|age is|is \\d+ years old|birthday is|works at|works as|"
                       "job title is|is employed at|timezone is|native language is)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}
} // namespace

namespace MemoryCategories
{
// The keys that normalize lets through unchanged. The label table in MemoryLabels.cpp has a row
// for each of them; a key added only here would be shown by the rules for unknown keys.
const QStringList &keys()
{
    static const QStringList list{QStringLiteral("personal"),  QStringLiteral("preference"),
                                  QStringLiteral("lifestyle"), QStringLiteral("emotional"),
                                  QStringLiteral("technical"), QStringLiteral("work"),
                                  QStringLiteral("general")};
    return list;
}

// Gives one of the listed keys whatever comes in: " Diet " is trimmed and lower-cased to "diet",
// which the synonyms turn into "lifestyle". A missing, blank or unknown category becomes
// "general", and so does the filter's "all".
QString normalize(const std::optional<QString> &category)
{
    if (!category) return QStringLiteral("general");
    const QString key = category->trimmed().toLower();
    if (key.isEmpty()) return QStringLiteral("general");
    if (keys().contains(key)) return key;
    static const QHash<QString, QString> synonyms{
        {QStringLiteral("preferences"), QStringLiteral("preference")},
        {QStringLiteral("prefs"), QStringLiteral("preference")},
        {QStringLiteral("personal_info"), QStringLiteral("personal")},
        {QStringLiteral("identity"), QStringLiteral("personal")},
        {QStringLiteral("health"), QStringLiteral("lifestyle")},
        {QStringLiteral("diet"), QStringLiteral("lifestyle")},
        {QStringLiteral("fitness"), QStringLiteral("lifestyle")},
        {QStringLiteral("emotion"), QStringLiteral("emotional")},
        {QStringLiteral("feelings"), QStringLiteral("emotional")},
        {QStringLiteral("mood"), QStringLiteral("emotional")},
        {QStringLiteral("tech"), QStringLiteral("technical")},
        {QStringLiteral("development"), QStringLiteral("technical")},
        {QStringLiteral("dev"), QStringLiteral("technical")},
        {QStringLiteral("job"), QStringLiteral("work")},
        {QStringLiteral("career"), QStringLiteral("work")},
        {QStringLiteral("business"), QStringLiteral("work")},
    };
    return synonyms.value(key, QStringLiteral("general"));
}
} // namespace MemoryCategories

// Makes texts equal that differ only in case, outer whitespace or closing full stops and
// exclamation marks: " Likes tea!! " becomes "likes tea". Question marks stay, and a text of such
// marks alone becomes empty.
QString MemoryService::_normalizeFact(const QString &text)
{
    QString normalized = text.toLower().trimmed();
    qsizetype end = normalized.size();
    while (end > 0 && (normalized[end - 1] == QLatin1Char('.') || normalized[end - 1] == QLatin1Char('!')))
        --end;
    normalized.truncate(end);
    return normalized;
}

// The distinct words of more than two UTF-16 units, lower-cased. Unlike wordTokens this keeps an
// apostrophe inside a word: "don't" is one word here, but the two tokens "don" and "t" there.
QSet<QString> MemoryService::_significantWords(const QString &text)
{
    const QString lower = text.toLower();
    QSet<QString> words;
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start >= 0 && end - start > 2) words.insert(lower.mid(start, end - start));
        start = -1;
    };
    for (qsizetype i = 0; i < lower.size();) {
        const char32_t c = codePointAt(lower, i);
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (isWordChar(c) || c == U'\'') {
            if (start < 0) start = i;
        } else {
            flush(i);
        }
        i += width;
    }
    flush(lower.size());
    return words;
}

// Prepares a text once, so that comparing it with many memories repeats none of the work. Words,
// tokens and slot all come from the normalised form; lowerTrimmed keeps the closing marks for the
// first and last searches of _findInProbe.
MemoryService::MatchKey MemoryService::MatchKey::of(const QString &text)
{
    MatchKey key;
    key.lowerTrimmed = text.toLower().trimmed();
    key.normalized = _normalizeFact(text);
    key.words = _significantWords(key.normalized);
    key.tokens = wordTokens(key.normalized);
    // Marks texts that a token lookup could miss: those without any token, and those with a word
    // made of apostrophes alone, which could be shared without sharing a token. _probe considers
    // them for every key that has tokens.
    key.unindexed = key.tokens.isEmpty() || std::any_of(key.words.cbegin(), key.words.cend(),
                                                        [](const QString &word) { return wordTokens(word).isEmpty(); });
    const QRegularExpressionMatch match = singleValueSlot().match(key.normalized);
    // Keeps the whole matched opening, so "user lives in paris" and "user lives in rome" both get
    // "user lives in" and overlap although the places differ.
    if (match.hasMatch()) key.slot = match.captured(0);
    return key;
}

// The plain form of the rule, from strict to loose: equal text, containment, same opening, enough
// shared words. _overlapsAt answers the same question from the index, so a change to one must be
// made in the other or stored and direct comparisons will disagree.
bool MemoryService::_overlaps(const MatchKey &a, const MatchKey &b)
{
    if (a.normalized == b.normalized) return true;
    if (a.normalized.size() < kMinContainmentLength || b.normalized.size() < kMinContainmentLength) return false;
    const bool aLonger = a.normalized.size() >= b.normalized.size();
    if (containsWords(aLonger ? a.normalized : b.normalized, aLonger ? b.normalized : a.normalized)) return true;
    if (!a.slot.isEmpty() && a.slot == b.slot) return true;
    // Measured against the smaller set, so extra detail in the longer text does not count against
    // a match. "user enjoys hiking on weekends" has 4 words, as "on" is too short; "user enjoys
    // hiking every summer" shares 3 of them, and 3/4 is 0.75, an overlap.
    const qsizetype smaller = std::min(a.words.size(), b.words.size());
    if (smaller < kMinSharedWordBase) return false;
    const QSet<QString> &few = a.words.size() <= b.words.size() ? a.words : b.words;
    const QSet<QString> &many = a.words.size() <= b.words.size() ? b.words : a.words;
    qsizetype shared = 0;
    for (const QString &word : few) {
        if (many.contains(word)) ++shared;
    }
    return double(shared) / double(smaller) >= kMinSharedWordShare;
}

bool MemoryService::contentOverlaps(const QString &a, const QString &b)
{
    return _overlaps(MatchKey::of(a), MatchKey::of(b));
}

// Memories are compared only within one pool. The digit after the colon keeps a missing persona
// apart from an empty id, which would otherwise give the same key.
QString MemoryService::_poolKey(MemoryScope scope, const std::optional<QString> &personaId)
{
    // A global memory matches in the global pool whatever persona it names.
    if (scope == MemoryScope::global) return QStringLiteral("g");
    return QString::number(int(scope)) + (personaId ? QStringLiteral(":1") + *personaId : QStringLiteral(":0"));
}

namespace
{
// Hands out ids from 0 upwards in order of first sight, which leaves negative numbers free to mean
// "none" or "unknown" in the searches.
int internedId(QHash<QString, int> &ids, const QString &text)
{
    auto it = ids.constFind(text);
    if (it == ids.cend()) it = ids.insert(text, int(ids.size()));
    return it.value();
}

// Keeps a posting list ascending and free of duplicates; adding a position already there changes
// nothing. eraseSorted relies on that order for its binary search.
void insertSorted(std::vector<int> &list, int position)
{
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at == list.end() || *at != position) list.insert(at, position);
}

void eraseSorted(std::vector<int> &list, int position)
{
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at != list.end() && *at == position) list.erase(at);
}
} // namespace

// A compact summary that lets most comparisons be settled from lengths, hashes and ids without
// touching the stored texts. Equal hashes prove nothing by themselves, so the searches compare the
// texts as well. It may add new category and slot ids to the index, though the method is const.
MemoryService::MatchShape MemoryService::_shapeOf(const Entry &entry) const
{
    MatchShape shape;
    shape.lowerHash = qHash(entry.key.lowerTrimmed);
    shape.normalizedHash = qHash(entry.key.normalized);
    shape.lowerLength = entry.key.lowerTrimmed.size();
    shape.normalizedLength = entry.key.normalized.size();
    shape.tokenCount = int(entry.key.tokens.size());
    shape.wordCount = int(entry.key.words.size());
    shape.category = internedId(m_index.categories, entry.item.category);
    shape.slot = entry.key.slot.isEmpty() ? -1 : internedId(m_index.slots, entry.key.slot);
    shape.validUtf16 = QStringView(entry.key.normalized).isValidUtf16();
    shape.unindexed = entry.key.unindexed;
    return shape;
}

void MemoryService::_indexAppend(const Entry &entry) const
{
    // The new position is the highest so far, so appending at the end keeps every posting list in
    // ascending order.
    const int position = int(m_index.poolOf.size());
    for (const QString &token : entry.key.tokens)
        m_index.byToken[token].push_back(position);
    for (const QString &word : entry.key.words)
        m_index.byWord[word].push_back(position);
    if (entry.key.unindexed) m_index.unindexed.push_back(position);
    m_index.poolOf.push_back(internedId(m_index.pools, _poolKey(entry.item.scope, entry.item.personaId)));
    m_index.updatedAt.push_back(rankTime(entry.item.updatedAt));
    m_index.shapes.push_back(_shapeOf(entry));
}

// Re-files one memory whose text or other data changed, at the same position. The old key is
// needed because the postings sit under the old tokens and words; left there, they would count
// hits for words the memory no longer has.
void MemoryService::_indexReplace(int position, const MatchKey &before, const Entry &after) const
{
    const auto drop = [position](QHash<QString, std::vector<int>> &postings, const QString &key) {
        const auto it = postings.find(key);
        if (it == postings.end()) return;
        eraseSorted(it.value(), position);
        // Dropping emptied lists keeps words that no memory uses any more from piling up in the
        // index.
        if (it.value().empty()) postings.erase(it);
    };
    for (const QString &token : before.tokens)
        drop(m_index.byToken, token);
    for (const QString &word : before.words)
        drop(m_index.byWord, word);
    for (const QString &token : after.key.tokens)
        insertSorted(m_index.byToken[token], position);
    for (const QString &word : after.key.words)
        insertSorted(m_index.byWord[word], position);
    eraseSorted(m_index.unindexed, position);
    if (after.key.unindexed) insertSorted(m_index.unindexed, position);
    m_index.poolOf[size_t(position)] = internedId(m_index.pools, _poolKey(after.item.scope, after.item.personaId));
    m_index.updatedAt[size_t(position)] = rankTime(after.item.updatedAt);
    m_index.shapes[size_t(position)] = _shapeOf(after);
}

const MemoryService::MatchIndex &MemoryService::_matchIndex() const
{
    // Rebuilds the index when it is marked invalid or its size differs from the list. A change
    // that keeps the size is not noticed by this test, so it has to go through _indexReplace or
    // clear the valid flag.
    if (!m_index.valid || m_index.poolOf.size() != size_t(m_items.size())) {
        m_index = MatchIndex{};
        // Filled from the last row to the first, so position is size - 1 - row: of three memories,
        // row 0 gets position 2. A memory put in at the front can then be appended without
        // renumbering the others.
        for (qsizetype row = m_items.size() - 1; row >= 0; --row)
            _indexAppend(m_items[row]);
        m_index.valid = true;
    }
    return m_index;
}

// Collects the memories of one pool that could match the key, and counts for each how many tokens
// and words it shares. It also brings the index up to date, which _findInProbe and _overlapsAt
// need, as they read m_index directly. A probe is only usable until the index changes.
MemoryService::MatchProbe MemoryService::_probe(MemoryScope scope, const std::optional<QString> &personaId,
                                                const MatchKey &key) const
{
    const MatchIndex &index = _matchIndex();
    MatchProbe probe;
    const int pool = index.pools.value(_poolKey(scope, personaId), -1);
    // With no such pool the hit lists stay empty, so they must not be read; _findInProbe returns
    // early when there are no positions.
    if (pool < 0) return probe;
    const int count = int(index.poolOf.size());
    probe.tokenHits.assign(size_t(count), 0);
    probe.wordHits.assign(size_t(count), 0);
    // Tokens and words of one text are distinct, and so are a memory's: each
    // posting counts one shared token or word of that memory.
    for (const QString &word : key.words) {
        const auto it = index.byWord.constFind(word);
        if (it == index.byWord.cend()) continue;
        for (const int position : *it)
            ++probe.wordHits[size_t(position)];
    }
    if (key.tokens.isEmpty()) {
        // Nothing to look up: a text of marks alone can still sit inside another.
        for (int position = count - 1; position >= 0; --position) {
            if (index.poolOf[size_t(position)] == pool) probe.positions.push_back(position);
        }
        return probe;
    }
    // Marks rather than a sort of the postings: the cost stays in step with
    // the candidates and the list, never more.
    std::vector<char> marked(size_t(count), 0);
    // These have to be looked at whatever the key's tokens are, since no posting is sure to lead
    // to them.
    for (const int position : index.unindexed)
        marked[size_t(position)] = 1;
    for (const QString &token : key.tokens) {
        const auto it = index.byToken.constFind(token);
        if (it == index.byToken.cend()) continue;
        for (const int position : *it) {
            marked[size_t(position)] = 1;
            ++probe.tokenHits[size_t(position)];
        }
    }
    // Hits were counted across all pools; only here is the pool applied. Going down from the
    // highest position gives list order from row 0, so among equally good matches the one nearest
    // the front wins.
    for (int position = count - 1; position >= 0; --position) {
        if (marked[size_t(position)] && index.poolOf[size_t(position)] == pool) probe.positions.push_back(position);
    }
    return probe;
}

// Needs a probe made for this very key and a position taken from it. The caller passes the key's
// hash and slot id so they are worked out once per search, not once per candidate.
bool MemoryService::_overlapsAt(const MatchProbe &probe, int position, const MatchKey &key, size_t keyNormalizedHash,
                                int keySlot) const
{
    // _overlaps(entry, key), answered from the index where it can be.
    const MatchShape &shape = m_index.shapes[size_t(position)];
    const qsizetype keyLength = key.normalized.size();
    if (shape.normalizedLength == keyLength && shape.normalizedHash == keyNormalizedHash &&
        _entryAt(position).key.normalized == key.normalized)
        return true;
    if (shape.normalizedLength < kMinContainmentLength || keyLength < kMinContainmentLength) return false;
    // A text held on word boundaries brings every one of its tokens along, so
    // containment is only looked for when the shorter text's tokens are all shared.
    const bool entryLonger = shape.normalizedLength >= keyLength;
    // With "user likes green tea" as the shorter text, a candidate needs 4 token hits before its
    // text is searched. The test only rules candidates out: the tokens may be shared in another
    // order, so containsWords still decides.
    const int needleTokens = entryLonger ? int(key.tokens.size()) : shape.tokenCount;
    const bool needleValid = entryLonger ? QStringView(key.normalized).isValidUtf16() : shape.validUtf16;
    // Broken UTF-16 gets no shortcut: a lone surrogate at the edge of the needle can match half of
    // a pair in the longer text, where the tokens read differently.
    if (!needleValid || probe.tokenHits[size_t(position)] == needleTokens) {
        const QString &stored = _entryAt(position).key.normalized;
        if (containsWords(entryLonger ? stored : key.normalized, entryLonger ? key.normalized : stored)) return true;
    }
    // Memories without an opening store -1 as well, so without the first test any two of them
    // would count as having the same one.
    if (keySlot != -1 && shape.slot == keySlot) return true;
    const qsizetype smaller = std::min(qsizetype(shape.wordCount), key.words.size());
    if (smaller < kMinSharedWordBase) return false;
    return double(probe.wordHits[size_t(position)]) / double(smaller) >= kMinSharedWordShare;
}

// Searches in three passes, each over all candidates before the next, looser one starts: an exact
// text far down the list beats a mere overlap near the front. With a category given, only memories
// of that category count. The returned pointer refers to the stored entry, not to a copy.
const MemoryService::Entry *MemoryService::_findInProbe(const MatchProbe &probe, const MatchKey &key,
                                                        const std::optional<QString> &category) const
{
    if (probe.positions.empty()) return nullptr;
    const MatchIndex &index = m_index;
    int categoryId = -1;
    if (category) {
        categoryId = index.categories.value(*category, -1);
        // A category without an id belongs to no indexed memory, so nothing can match. Going on
        // with -1 would instead switch the filter off.
        if (categoryId < 0) return nullptr;
    }
    const auto inCategory = [&](int position) {
        return categoryId < 0 || index.shapes[size_t(position)].category == categoryId;
    };
    const size_t lowerHash = qHash(key.lowerTrimmed);
    for (const int position : probe.positions) {
        const MatchShape &shape = index.shapes[size_t(position)];
        if (inCategory(position) && shape.lowerLength == key.lowerTrimmed.size() && shape.lowerHash == lowerHash &&
            _entryAt(position).key.lowerTrimmed == key.lowerTrimmed)
            return &_entryAt(position);
    }
    const size_t normalizedHash = qHash(key.normalized);
    // -2 for an opening no memory has: equal to no shape's.
    const int keySlot = key.slot.isEmpty() ? -1 : index.slots.value(key.slot, -2);
    for (const int position : probe.positions) {
        if (inCategory(position) && _overlapsAt(probe, position, key, normalizedHash, keySlot))
            return &_entryAt(position);
    }
    // Last pass, on the texts with their closing marks, and only for the new text inside a stored
    // one. "likes tea!" has 10 units but 9 once normalised, so the second pass refuses it, while
    // this one still finds it in "she likes tea!".
    const qsizetype needleLength = key.lowerTrimmed.size();
    if (needleLength < kMinContainmentLength) return nullptr;
    const int needleTokens = int(key.tokens.size());
    const bool needleValid = QStringView(key.lowerTrimmed).isValidUtf16();
    for (const int position : probe.positions) {
        if (!inCategory(position) || index.shapes[size_t(position)].lowerLength < needleLength) continue;
        if (needleValid && probe.tokenHits[size_t(position)] != needleTokens) continue;
        if (containsWords(_entryAt(position).key.lowerTrimmed, key.lowerTrimmed)) return &_entryAt(position);
    }
    return nullptr;
}

// The replaced text, if given, is tried first and in any category, as it names the memory meant.
// If it finds nothing, the fact itself is looked up, first in its own category and then in all of
// them, so a fact filed differently is still recognised.
const MemoryService::Entry *MemoryService::_findUpsertTarget(const QString &fact, const QString &category,
                                                             const std::optional<QString> &personaId,
                                                             const std::optional<QString> &replaces,
                                                             MemoryScope scope) const
{
    // A private or lore fact without a persona id is looked up in the global pool, matching where
    // upsertItemReplacing stores it.
    const MemoryScope stored = scope == MemoryScope::global || hasPersonaId(personaId) ? scope : MemoryScope::global;
    const std::optional<QString> persona = stored == MemoryScope::global ? std::nullopt : personaId;
    if (replaces && !replaces->trimmed().isEmpty()) {
        const MatchKey replacedKey = MatchKey::of(*replaces);
        if (const Entry *hit = _findInProbe(_probe(stored, persona, replacedKey), replacedKey)) return hit;
    }
    const MatchKey key = MatchKey::of(fact);
    // One probe serves both searches below, as the category is applied in _findInProbe and not
    // while collecting.
    const MatchProbe probe = _probe(stored, persona, key);
    if (const Entry *hit = _findInProbe(probe, key, category)) return hit;
    return _findInProbe(probe, key);
}

std::optional<MemoryItem> MemoryService::findUpsertTarget(const QString &fact, const QString &category,
                                                          const std::optional<QString> &personaId,
                                                          const std::optional<QString> &replaces,
                                                          MemoryScope scope) const
{
    const Entry *hit = _findUpsertTarget(fact, category, personaId, replaces, scope);
    return hit ? std::optional<MemoryItem>(hit->item) : std::nullopt;
}

// Takes scope and persona as given, without the fallback to global that the upsert search has, and
// ignores categories. It reads the list as it stands; findByContent loads it first.
std::optional<MemoryItem> MemoryService::findByContentNow(const QString &fact, const std::optional<QString> &personaId,
                                                          MemoryScope scope) const
{
    const MatchKey key = MatchKey::of(fact);
    const Entry *hit = _findInProbe(_probe(scope, personaId, key), key);
    return hit ? std::optional<MemoryItem>(hit->item) : std::nullopt;
}

QCoro::Task<std::optional<MemoryItem>> MemoryService::findByContent(QString content, std::optional<QString> personaId,
                                                                    MemoryScope scope)
{
    co_await load();
    co_return findByContentNow(content, personaId, scope);
}

QCoro::Task<std::optional<MemoryUpsertResult>>
MemoryService::upsertItem(QString content, QString category, MemoryScope scope, std::optional<QString> personaId)
{
    co_return co_await upsertItemReplacing(std::move(content), std::move(category), scope, std::move(personaId),
                                           std::nullopt);
}

// Adds the fact, reports that it was already known, or rewrites the memory it matches. No value
// means that the store is not loaded or that the write failed. The parameters are held by value
// because they are used after suspension points, when a caller's own strings may be gone.
QCoro::Task<std::optional<MemoryUpsertResult>> MemoryService::upsertItemReplacing(QString content, QString category,
                                                                                  MemoryScope scope,
                                                                                  std::optional<QString> personaId,
                                                                                  std::optional<QString> replaces)
{
    // Matching needs the stored list; a loaded store returns at once.
    co_await load();
    if (!m_loaded) co_return std::nullopt;
    const MemoryScope stored = scope != MemoryScope::global && hasPersonaId(personaId) ? scope : MemoryScope::global;
    const std::optional<QString> persona = stored == MemoryScope::global ? std::nullopt : personaId;
    const Entry *hit = _findUpsertTarget(content, category, persona, replaces, stored);
    if (!hit) {
        const std::optional<qint64> id = co_await addItem(content, category, persona, stored);
        if (!id) co_return std::nullopt;
        // Built in a local first: GCC 12 destroys a braced temporary in co_return twice.
        MemoryUpsertResult added;
        added.id = QString::number(*id);
        added.content = content;
        added.category = category;
        added.scope = stored;
        co_return added;
    }
    const MemoryItem target = hit->item; // the entry may move while the update runs
    // Same wording and category: nothing is written. For "likes tea!" against a stored "Likes tea"
    // the result carries the stored text. If only the category differs, the memory is updated.
    if (_normalizeFact(target.content) == _normalizeFact(content) && target.category == category) {
        MemoryUpsertResult found;
        found.id = target.id;
        found.content = target.content;
        found.category = category;
        found.scope = target.scope;
        found.alreadyExisted = true;
        co_return found;
    }
    if (!co_await updateItem(target.id, content, category)) co_return std::nullopt;
    qInfo().noquote() << QStringLiteral("🧠 Memory %1 rewritten by a new fact").arg(target.id);
    MemoryUpsertResult rewritten;
    rewritten.id = target.id;
    rewritten.wasUpdate = true;
    rewritten.content = content;
    rewritten.category = category;
    rewritten.scope = target.scope;
    // Taken from the copy made before the update, as the stored entry may hold the new text by
    // now.
    rewritten.previousContent = target.content;
    co_return rewritten;
}

// Picks at most kDedupPromptLimit memories of one pool, favouring those that share words with the
// transcript. A pool within the limit is returned whole and in list order; only a larger one is
// ranked.
QList<MemoryItem> MemoryService::itemsForDedupPrompt(MemoryScope scope, const std::optional<QString> &personaId,
                                                     const QString &transcript) const
{
    const MatchIndex &index = _matchIndex();
    QList<MemoryItem> result;
    const int pool = index.pools.value(_poolKey(scope, personaId), -1);
    if (pool < 0) return result;
    const int count = int(index.poolOf.size());
    // Scores by position from the postings of the transcript's words: no
    // memory's own words are walked.
    std::vector<int> scores(size_t(count), 0);
    // The words are distinct, so one repeated in the transcript counts once: a memory's score is
    // the number of different words it shares, whatever its length.
    for (const QString &word : _significantWords(transcript)) {
        const auto it = index.byWord.constFind(word);
        if (it == index.byWord.cend()) continue;
        for (const int position : *it)
            ++scores[size_t(position)];
    }
    struct Scored {
        int score;
        qint64 updatedAt;
        int row;
    };
    std::vector<Scored> scored;
    for (int row = 0; row < count; ++row) {
        // Turns the row back into an index position, the reverse of the order in which _matchIndex
        // fills it. The two must change together, or scores would go to the wrong memories.
        const size_t position = size_t(count - 1 - row);
        if (index.poolOf[position] == pool) scored.push_back({scores[position], index.updatedAt[position], row});
    }
    if (scored.size() > size_t(kDedupPromptLimit)) {
        const auto better = [](const Scored &a, const Scored &b) {
            if (a.score != b.score) return a.score > b.score;
            // With equal scores the more recently updated memory goes first, so a transcript that
            // shares no word with the pool yields the newest ones.
            return a.updatedAt > b.updatedAt;
        };
        const auto end = scored.begin() + kDedupPromptLimit;
        std::partial_sort(scored.begin(), end, scored.end(), better);
        scored.erase(end, scored.end());
    }
    result.reserve(qsizetype(scored.size()));
    for (const Scored &entry : scored)
        result.append(m_items[entry.row].item);
    return result;
}

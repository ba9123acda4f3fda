// The duplicate rules: which stored memory a new fact says again, replaces, or
// leaves alone, and which memories the extraction prompt lists.
#include "MemoryStoreFixture.h"

#include <QSignalSpy>

using TestUtil::await;

namespace
{

// Tests drive a loaded store through its matching calls. Several of them run many cases in one
// body, so they call SetUp again per case and let the store go at the end of each round.
class MemoryUpsertTest : public MemoryStoreFixture
{
protected:
    void SetUp() override
    {
        MemoryStoreFixture::SetUp();
        await(store->load());
    }

    // One memory to put in the store before a case runs. The defaults describe a global memory of
    // the general category, so a row names scope and persona only when it is about pools.
    struct Stored {
        QString content;
        QString category = QStringLiteral("general");
        MemoryScope scope = MemoryScope::global;
        std::optional<QString> persona{};
    };
};

TEST_F(MemoryUpsertTest, UpsertTable)
{
    // The three ends an upsert can have: a new memory, an old one that keeps its id but takes the
    // new text and category, or no write at all.
    enum class Outcome { added, rewritten, alreadyThere };
    struct Case {
        const char *name;
        QList<Stored> stored; // the first is the one a match must hit
        QString fact;
        QString category;
        MemoryScope scope = MemoryScope::global;
        std::optional<QString> persona{};
        // Text of a memory the caller says is outdated. It can force a match between facts that
        // share nothing, as with the red car and the train; a blank string counts as not given.
        std::optional<QString> replaces{};
        Outcome outcome;
    };
    const QString personal = QStringLiteral("personal");
    const QString preference = QStringLiteral("preference");
    // Containment counts only at word boundaries: "dislikes coffee" holds the letters of "likes
    // coffee", but the match would begin inside a word. The last row checks the same with Ö, which
    // a test for ASCII letters alone would take as a boundary. Short facts are stricter still:
    // "likes tea" has 9 characters and does not match "likes tea a lot", while "plays the guitar"
    // with 16 does match its longer form.
    const Case cases[] = {
        {"same fact, other case and full stop",
         {{"Lives in Berlin", personal}},
         "lives in berlin.",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::alreadyThere},
        {"same fact, other category",
         {{"Lives in Berlin", personal}},
         "Lives in Berlin",
         preference,
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"same slot, new value",
         {{"Lives in Berlin", personal}},
         "Lives in Munich",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"slot after 'the user's'",
         {{"The user's name is Ann", personal}},
         "The user's name is Anna Berg",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"likes is not inside dislikes",
         {{"Dislikes coffee", preference}},
         "Likes coffee",
         preference,
         MemoryScope::global,
         {},
         {},
         Outcome::added},
        {"dislikes does not swallow likes",
         {{"Likes coffee", preference}},
         "Dislikes coffee",
         preference,
         MemoryScope::global,
         {},
         {},
         Outcome::added},
        {"two allergies stay apart",
         {{"Allergic to peanuts", personal}},
         "Allergic to penicillin",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::added},
        {"longer fact contains a stored one",
         {{"Plays the guitar", personal}},
         "Plays the guitar in a jazz band on weekends",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"short fact matches only itself",
         {{"Likes tea", preference}},
         "Likes tea a lot",
         preference,
         MemoryScope::global,
         {},
         {},
         Outcome::added},
        {"short fact equal after normalising",
         {{"Has a cat", personal}},
         "HAS A CAT!",
         personal,
         MemoryScope::global,
         {},
         {},
         Outcome::alreadyThere},
        {"shared significant words",
         {{"Enjoys hiking mountains in summer", "lifestyle"}},
         "Enjoys hiking mountains with friends",
         "lifestyle",
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"replaces names an unrelated memory",
         {{"Drives a red car", personal}},
         "Takes the train to work",
         personal,
         MemoryScope::global,
         {},
         QStringLiteral("drives a red car"),
         Outcome::rewritten},
        {"blank replaces is ignored",
         {{"Drives a red car", personal}},
         "Takes the train to work",
         personal,
         MemoryScope::global,
         {},
         QStringLiteral("   "),
         Outcome::added},
        {"own category first",
         {{"Works at Acme as an engineer", "work"}, {"Works at Acme as an engineer!", personal}},
         "Works at Globex",
         "work",
         MemoryScope::global,
         {},
         {},
         Outcome::rewritten},
        {"private never matches global",
         {{"Lives in Berlin", personal}},
         "Lives in Munich",
         personal,
         MemoryScope::private_,
         QStringLiteral("p1"),
         {},
         Outcome::added},
        {"private never matches another persona",
         {{"Lives in Berlin", personal, MemoryScope::private_, QStringLiteral("p2")}},
         "Lives in Munich",
         personal,
         MemoryScope::private_,
         QStringLiteral("p1"),
         {},
         Outcome::added},
        {"private matches its own persona",
         {{"Lives in Berlin", personal, MemoryScope::private_, QStringLiteral("p1")}},
         "Lives in Munich",
         personal,
         MemoryScope::private_,
         QStringLiteral("p1"),
         {},
         Outcome::rewritten},
        {"lore without persona is global",
         {{"Lives in Berlin", personal}},
         "Lives in Munich",
         personal,
         MemoryScope::lore,
         QString(),
         {},
         Outcome::rewritten},
        {"boundaries know non-ASCII letters",
         {{"mag Kaffee am Morgen", preference}},
         "Ömag Kaffee am Morgen",
         preference,
         MemoryScope::global,
         {},
         {},
         Outcome::added},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called this once, so the first round replaces a store
        // that was never used.
        SetUp(); // a fresh store for each case
        QList<QString> ids;
        // The ids follow the order of the stored list, so ids[0] belongs to the memory a match
        // must hit. The store itself lists the newest first, which puts that memory last.
        for (const Stored &s : c.stored)
            ids.append(add(s.content, s.category, s.scope, s.persona));
        // A copy taken before the upsert, which gives the size that the outcomes below are
        // measured against.
        const auto before = store->items();
        // Attached after the stored memories were added, so their signals are not counted and the
        // tally covers the upsert alone.
        QSignalSpy changed(store.get(), &MemoryService::changed);

        const std::optional<MemoryUpsertResult> result =
            await(store->upsertItemReplacing(c.fact, c.category, c.scope, c.persona, c.replaces));
        ASSERT_TRUE(result.has_value());
        // Holds for all three outcomes. Even "already there" fits, because the same text under
        // another category is a rewrite and not a repeat.
        EXPECT_EQ(result->category, c.category);
        switch (c.outcome) {
        case Outcome::added:
            EXPECT_FALSE(result->wasUpdate);
            EXPECT_FALSE(result->alreadyExisted);
            EXPECT_EQ(store->items().size(), before.size() + 1);
            // A new memory goes to the front of the list.
            EXPECT_EQ(store->items()[0].id, result->id);
            EXPECT_EQ(store->items()[0].content, c.fact);
            // Compared with the stored item and not with the requested scope, since the store may
            // settle on a different one.
            EXPECT_EQ(result->scope, store->items()[0].scope);
            break;
        case Outcome::rewritten:
            EXPECT_TRUE(result->wasUpdate);
            EXPECT_FALSE(result->alreadyExisted);
            // In the "own category first" case both stored facts fit "Works at Globex". The newer
            // one is personal, the older one is work like the new fact, and the older one must
            // win.
            EXPECT_EQ(result->id, ids[0]);
            EXPECT_EQ(result->previousContent, c.stored[0].content);
            EXPECT_EQ(result->content, c.fact);
            // The scope comes from the memory that was hit. In the lore case the caller asks for
            // lore with an empty persona, which is treated as global, so the result says global.
            EXPECT_EQ(result->scope, c.stored[0].scope);
            EXPECT_EQ(item(ids[0])->content, c.fact);
            EXPECT_EQ(item(ids[0])->category, c.category);
            EXPECT_EQ(store->items().size(), before.size());
            break;
        case Outcome::alreadyThere:
            EXPECT_TRUE(result->alreadyExisted);
            EXPECT_FALSE(result->wasUpdate);
            EXPECT_EQ(result->id, ids[0]);
            // The wording already stored is returned, not the one just offered: "lives in berlin."
            // gives back "Lives in Berlin".
            EXPECT_EQ(result->content, c.stored[0].content);
            // A repeat must not wake listeners, as there is nothing new to show.
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(store->items().size(), before.size());
            break;
        }
        // The list tells the truth about the table.
        auto again = reopen();
        // A second service reads the same database from disk. If the upsert had changed only the
        // list or only the table, the two sizes would differ.
        await(again->load());
        EXPECT_EQ(again->items().size(), store->items().size());
        // Lets go of this store before the next round's SetUp creates another.
        store.reset();
    }
}

TEST_F(MemoryUpsertTest, ContentOverlapsTable)
{
    struct Case {
        const char *a;
        const char *b;
        bool overlaps;
    };
    // A shared opening is enough only where it names a slot with one value: "Lives in" does, while
    // "Works at Acme" and "Works as a teacher" can both be true. "Has a cat" is too short to match
    // inside a longer fact, but still equals itself once case and the full stop are removed.
    const Case cases[] = {
        {"Lives in Berlin", "Lives in Munich", true},
        {"Likes coffee", "Dislikes coffee", false},
        {"Allergic to peanuts", "Allergic to penicillin", false},
        {"Works at Acme", "Works as a teacher", false},
        {"Has a cat", "has a cat.", true},
        {"Has a cat", "Has a cat named Tom", false},
        {"Speaks fluent Norwegian", "speaks fluent norwegian and some danish", true},
        {"Speaks Norwegian at home", "Speaks Norwegianish at home", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MemoryService::contentOverlaps(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.overlaps)
            << c.a << " / " << c.b;
        // Asked again with the sides swapped, because the answer must not depend on which text is
        // stored and which is new.
        EXPECT_EQ(MemoryService::contentOverlaps(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.overlaps)
            << c.b << " / " << c.a;
    }
}

TEST_F(MemoryUpsertTest, FindByContentStaysInItsPool)
{
    // The same sentence is stored in two pools, so a lookup that ignored scope or persona could
    // return the wrong id.
    const QString global = add(QStringLiteral("Plays chess on Sundays"));
    const QString priv = add(QStringLiteral("Plays chess on Sundays"), QStringLiteral("general"), MemoryScope::private_,
                             QStringLiteral("p1"));
    EXPECT_EQ(
        await(store->findByContent(QStringLiteral("plays chess on sundays"), std::nullopt, MemoryScope::global))->id,
        global);
    // Part of a fact is enough here: "Plays chess" has 11 characters and lies at word boundaries
    // within the stored text.
    EXPECT_EQ(
        await(store->findByContent(QStringLiteral("Plays chess"), QStringLiteral("p1"), MemoryScope::private_))->id,
        priv);
    // Neither p1's private memory nor the global one may answer for p2.
    EXPECT_FALSE(
        await(store->findByContent(QStringLiteral("Plays chess"), QStringLiteral("p2"), MemoryScope::private_)));
    // The word does occur in the stored fact, but five letters are too few to match inside a
    // longer text.
    EXPECT_FALSE(await(store->findByContent(QStringLiteral("chess"), std::nullopt, MemoryScope::global)));
}

// Matching looks only at memories that share a run of letters or digits with
// the fact; these are the texts where that could miss one.
TEST_F(MemoryUpsertTest, CandidateLookupMissesNoMatch)
{
    struct Case {
        const char *name;
        QStringList stored; // newest last
        QString fact;
        QString hit; // empty: no match
    };
    // Several rows have little or nothing for a lookup by letters and digits to hold on to, such
    // as "--- *** ---", yet full matching would accept them. Where two stored facts both lie
    // inside the new one, the newer is expected. The last row is the opposite check: "Has a cat"
    // and "Owns a sailing boat" share the word "a", which makes a candidate but not a match.
    const Case cases[] = {
        {"word after an apostrophe",
         {"Unrelated note", "O'Brien likes tea a lot"},
         "brien likes tea a lot",
         "O'Brien likes tea a lot"},
        {"stored text of marks only inside the fact",
         {"Unrelated note", "--- *** ---"},
         "Sent --- *** --- twice",
         "--- *** ---"},
        {"fact of marks only inside a stored text",
         {"He shouted !!! ??? !!! loudly", "Unrelated note"},
         "!!! ??? !!!",
         "He shouted !!! ??? !!! loudly"},
        {"words of apostrophes only",
         {"Unrelated note", "Says ''' ''''' ''''''"},
         "Writes ''' ''''' ''''''",
         "Says ''' ''''' ''''''"},
        {"letters outside Latin", {"Unrelated note", "Живёт в Москве"}, "живёт в москве!", "Живёт в Москве"},
        {"the newer of two matches",
         {"Plays chess on Sundays", "Plays chess on Sundays at the club"},
         "Plays chess on Sundays at the club with Tom",
         "Plays chess on Sundays at the club"},
        {"a shared run alone is no match", {"Lives in Berlin", "Has a cat"}, "Owns a sailing boat", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Added in the order listed, so the last text is the newest memory.
        for (const QString &text : c.stored)
            add(text);
        const std::optional<MemoryItem> hit = store->findByContentNow(c.fact, std::nullopt, MemoryScope::global);
        // No hit is turned into an empty string, which is how the table writes "no match".
        EXPECT_EQ(hit ? hit->content : QString(), c.hit);
        store.reset();
    }
}

TEST_F(MemoryUpsertTest, CandidateLookupFollowsAddsRewritesAndRemoves)
{
    const QString berlin = add(QStringLiteral("Lives in Berlin"));
    add(QStringLiteral("Has a cat"));
    // Returns the id of the match or an empty string, so a miss can be compared like any other
    // answer.
    const auto find = [&](const char *fact) {
        const auto hit = store->findByContentNow(QString::fromUtf8(fact), std::nullopt, MemoryScope::global);
        return hit ? hit->id : QString();
    };
    EXPECT_EQ(find("lives in berlin"), berlin); // the lookup is built here
    const QString chess = add(QStringLiteral("Plays chess on Sundays"));
    EXPECT_EQ(find("plays chess on sundays"), chess); // added after it was built
    // The id stays while the text changes completely. Afterwards the new words must lead to it and
    // the old ones must not, which fails if the rewrite leaves the lookup untouched.
    ASSERT_TRUE(await(store->updateItem(berlin, QStringLiteral("Collects old maps"), std::nullopt)));
    EXPECT_EQ(find("collects old maps"), berlin);
    EXPECT_EQ(find("lives in berlin"), QString());
    // A removed memory must drop out of the lookup too, or the search would still name an id that
    // no longer exists.
    ASSERT_TRUE(await(store->removeItem(chess)));
    EXPECT_EQ(find("plays chess on sundays"), QString());
    // Adding after a removal checks that the entries still point to the right memories: both the
    // new one and the earlier rewrite are looked up again.
    const QString boat = add(QStringLiteral("Owns a sailing boat"));
    EXPECT_EQ(find("owns a sailing boat"), boat);
    EXPECT_EQ(find("collects old maps"), berlin);
}

// Rewrites, new categories and moves to another pool change the lookup in
// place: the live store answers as the same memories loaded afresh do.
TEST_F(MemoryUpsertTest, MatchingAfterChangesAgreesWithAFreshLoad)
{
    // One memory for each kind of change: berlin gets new text and category, chess a new category
    // only, cat a new pool, and marks new text made partly of apostrophes. The nurse stays as it
    // is.
    const QString berlin = add(QStringLiteral("Lives in Berlin"), QStringLiteral("personal"));
    const QString cat = add(QStringLiteral("Has a cat called Miso"), QStringLiteral("personal"));
    const QString chess = add(QStringLiteral("Plays chess on Sundays"), QStringLiteral("lifestyle"));
    const QString marks = add(QStringLiteral("Says ''' often"), QStringLiteral("general"));
    add(QStringLiteral("Works as a nurse"), QStringLiteral("work"));
    // Built before the changes below.
    EXPECT_TRUE(store->findByContentNow(QStringLiteral("plays chess on sundays"), std::nullopt, MemoryScope::global));
    ASSERT_TRUE(await(store->updateItem(berlin, QStringLiteral("Lives in Munich"), QStringLiteral("work"))));
    ASSERT_TRUE(await(store->updateItem(chess, QStringLiteral("Plays chess on Sundays"), QStringLiteral("general"))));
    // Scope and persona change together, which takes the memory out of the global pool and into
    // p1's private one. Its text is not touched.
    ASSERT_TRUE(
        await(store->updateItemFields(cat, {.scope = MemoryScope::private_, .personaId = QStringLiteral("p1")})));
    ASSERT_TRUE(await(store->updateItem(marks, QStringLiteral("Writes ''' and ''''' a lot"), std::nullopt)));
    add(QStringLiteral("Speaks Norwegian at home"), QStringLiteral("personal"));

    struct Query {
        QString fact;
        QString category;
        MemoryScope scope;
        std::optional<QString> persona;
    };
    // The queries use old and new texts, categories and pools. For example, "Lives in Berlin" is
    // no longer stored, but it fills the same slot as "Lives in Munich", and chess is asked for
    // under both its old and its new category.
    const Query queries[] = {
        {QStringLiteral("Lives in Hamburg"), QStringLiteral("personal"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Lives in Berlin"), QStringLiteral("work"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Plays chess on Sundays"), QStringLiteral("general"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Plays chess on Sundays"), QStringLiteral("lifestyle"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Has a cat called Miso"), QStringLiteral("personal"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Has a cat called Miso"), QStringLiteral("personal"), MemoryScope::private_,
         QStringLiteral("p1")},
        {QStringLiteral("Reads ''' and ''''' daily"), QStringLiteral("general"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Says ''' often"), QStringLiteral("general"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Speaks Norwegian at home"), QStringLiteral("personal"), MemoryScope::global, std::nullopt},
        {QStringLiteral("Works as a nurse"), QStringLiteral("general"), MemoryScope::global, std::nullopt},
    };
    // Opened after all changes, so it works from the final table and never saw the steps in
    // between.
    const std::unique_ptr<MemoryService> fresh = reopen();
    await(fresh->load());
    for (const Query &q : queries) {
        SCOPED_TRACE(q.fact.toStdString() + " / " + q.category.toStdString());
        const auto live = store->findUpsertTarget(q.fact, q.category, q.persona, std::nullopt, q.scope);
        const auto loaded = fresh->findUpsertTarget(q.fact, q.category, q.persona, std::nullopt, q.scope);
        // No answer is written down here; the two stores only have to agree. Both finding nothing
        // also passes, which is why the checks after the loop name fixed results.
        EXPECT_EQ(live ? live->id : QString(), loaded ? loaded->id : QString());
    }
    // And the changes took: the old text is gone, the moved memory left the shared pool.
    EXPECT_FALSE(store->findByContentNow(QStringLiteral("says ''' often"), std::nullopt, MemoryScope::global));
    EXPECT_FALSE(store->findByContentNow(QStringLiteral("has a cat called miso"), std::nullopt, MemoryScope::global));
    const auto moved =
        store->findByContentNow(QStringLiteral("has a cat called miso"), QStringLiteral("p1"), MemoryScope::private_);
    // Stops the test here on a miss, since the next line reads through the optional.
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, cat);
}

TEST_F(MemoryUpsertTest, DedupPromptListsAllOrTheFiftyClosestToTheTranscript)
{
    // Exactly fifty global facts, the most that is listed. The private one added next would be the
    // fifty-first if scopes were mixed.
    for (int i = 0; i < 50; ++i)
        add(QStringLiteral("Unrelated fact number %1").arg(i));
    add(QStringLiteral("Secret"), QStringLiteral("general"), MemoryScope::private_, QStringLiteral("p1"));
    // While the pool fits the limit everything is listed, newest first, and the transcript has no
    // say in the order.
    QList<MemoryItem> listed = store->itemsForDedupPrompt(MemoryScope::global, std::nullopt, QStringLiteral("x"));
    ASSERT_EQ(listed.size(), 50);
    EXPECT_EQ(listed[0].content, QStringLiteral("Unrelated fact number 49")); // list order

    const QString sailing = add(QStringLiteral("Owns a sailing boat on the fjord"));
    const QString guitar = add(QStringLiteral("Plays guitar badly"));
    // Now 52 global facts compete for 50 places, so they are ranked by words shared with the
    // transcript. The boat fact shares "sailing", "boat", "the" and "fjord", the guitar fact only
    // "guitar". The guitar fact is newer, so the boat coming first shows that the score outranks
    // age.
    listed = store->itemsForDedupPrompt(MemoryScope::global, std::nullopt,
                                        QStringLiteral("We took the sailing boat across the fjord; guitar later."));
    ASSERT_EQ(listed.size(), 50);
    EXPECT_EQ(listed[0].id, sailing); // four shared words
    EXPECT_EQ(listed[1].id, guitar);  // one shared word
    for (const MemoryItem &item : listed)
        EXPECT_EQ(item.scope, MemoryScope::global);

    // The persona's own pool holds just the secret, and it is listed even with an empty
    // transcript.
    EXPECT_EQ(store->itemsForDedupPrompt(MemoryScope::private_, QStringLiteral("p1"), QString()).size(), 1);
}

TEST(MemoryCategoriesTest, NormalizeTable)
{
    // Case and surrounding blanks are ignored, and known synonyms lead to one key, so "career" and
    // "WORK" both end as "work". A missing, empty or unknown name such as "hobbies" falls back to
    // "general" and is not rejected.
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {std::nullopt, "general"},
        {QString(), "general"},
        {QStringLiteral("Prefs"), "preference"},
        {QStringLiteral(" Health "), "lifestyle"},
        {QStringLiteral("hobbies"), "general"},
        {QStringLiteral("WORK"), "work"},
        {QStringLiteral("personal_info"), "personal"},
        {QStringLiteral("feelings"), "emotional"},
        {QStringLiteral("dev"), "technical"},
        {QStringLiteral("career"), "work"},
    };
    for (const auto &[given, key] : cases)
        EXPECT_EQ(MemoryCategories::normalize(given), QLatin1String(key)) << given.value_or("<null>").toStdString();
}

TEST(MemoryFactTextTest, NormalizeAndWords)
{
    // Blanks at the ends and any run of closing full stops and exclamation marks go, and the rest
    // becomes lower case. Marks within the text stay, as the next check shows.
    EXPECT_EQ(MemoryService::_normalizeFact(QStringLiteral("  Likes Tea!.! ")), QStringLiteral("likes tea"));
    EXPECT_EQ(MemoryService::_normalizeFact(QStringLiteral("Ends with. a dot")), QStringLiteral("ends with. a dot"));
    // Words shorter than three characters are dropped, here "is", "3", "y" and "o". A hyphen
    // splits a word, so "Max-2000" gives two, but an apostrophe does not. "Ærlig" shows that
    // lower-casing goes beyond ASCII.
    EXPECT_EQ(MemoryService::_significantWords(QStringLiteral("The user's dog, Max-2000, is 3 y/o! Ærlig")),
              (QSet<QString>{"the", "user's", "dog", "max", "2000", "ærlig"}));
}

// A burst of writes inside a batch tells the screens once, at the batch's end;
// nested batches wait for the outermost; a batch that changed nothing is silent.
TEST_F(MemoryUpsertTest, ChangeBatchTellsOnceAtItsEnd)
{
    QSignalSpy changes(store.get(), &MemoryService::changed);
    {
        // A batch lasts as long as its object, so the braces decide when the signal is sent.
        const MemoryService::ChangeBatch outer(*store);
        {
            const MemoryService::ChangeBatch inner(*store);
            for (const char *fact : {"User likes tea", "User lives in Oslo", "User has a cat named Ada"})
                ASSERT_TRUE(await(store->upsertItem(QString::fromUtf8(fact), QStringLiteral("general"),
                                                    MemoryScope::global, std::nullopt)));
        }
        // The inner batch has ended but the outer one is still open, so nothing has been
        // announced. The three memories can already be read: only the signal is held back, not the
        // writes.
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(store->items().size(), 3);
    }
    // Three writes, one signal, sent when the outer batch went out of scope.
    EXPECT_EQ(changes.count(), 1);
    {
        const MemoryService::ChangeBatch idle(*store);
    }
    EXPECT_EQ(changes.count(), 1);
    // Outside a batch a write announces itself at once, which shows that the earlier batches left
    // no suppression behind.
    add(QStringLiteral("User plays chess"));
    EXPECT_EQ(changes.count(), 2);
}

} // namespace

/*
 * Checks the guard that ends a reply stuck in repetition, and the functions that turn status texts
 * into the phases kept in a log. The guard is handed the whole text received so far on each
 * update, not just the new piece, and keeps its own state between calls, so one guard serves one
 * growing text. The static check judges a finished text in one go, and the tables hold both ways
 * to the same verdict. The phase tests cover naming a phase, adding it to the log, and reading the
 * target out of a connecting status.
 */
#include "providers/chat/StreamingPhase.h"
#include "utils/StreamRepetitionGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{

// Units are joined without a separator, so a unit that needs one carries it, as "no " does. A
// count of zero or less gives an empty string.
QString repeat(const QString &unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// One text and the verdict expected for it. The name is printed when a check fails, since the
// texts are too long or too alike to tell apart.
struct GuardCase {
    const char *name;
    QString text;
    bool stop;
};

TEST(StreamRepetitionGuard, Table)
{
    const QString prose = QStringLiteral("Here is a normal answer with several different words in it. ");
    // The rows sit on both sides of each limit. Repeats count, not length: "ha" nine times is 18
    // characters and passes, while ten equal letters stop. "a a a…" has ten letters but nine
    // spaces, so it holds only nine whole copies of a two-character unit. A 19-character passage
    // repeated ten times stops, a 59-character one does not. Rule characters get far more room: 80
    // dashes pass and 300 stop.
    const std::vector<GuardCase> cases = {
        {"nine chars", QStringLiteral("aaaaaaaaa"), false},
        {"ten equal chars", QStringLiteral("aaaaaaaaaa"), true},
        {"ten spaces", prose + repeat(QStringLiteral(" "), 10), false},
        {"ha ten times", prose + repeat(QStringLiteral("ha"), 10), true},
        {"ha nine times", QStringLiteral("xyz") + repeat(QStringLiteral("ha"), 9), false},
        {"ten two-letter words", prose + repeat(QStringLiteral("no "), 10), true},
        {"ten one-letter words", QStringLiteral("a a a a a a a a a a"), false},
        {"long passage repeated", prose + repeat(QStringLiteral("I will answer now. "), 10), true},
        {"passage over 48 units",
         prose + repeat(QStringLiteral("This sentence is definitely longer than forty-eight chars. "), 10), false},
        {"ab ten times after long text", repeat(prose, 20) + repeat(QStringLiteral("ab"), 10), true},
        // Markdown that is not a loop.
        {"dash rule", prose + QStringLiteral("\n\n----------"), false},
        {"equals rule", QStringLiteral("Title\n=========="), false},
        {"long dash rule", prose + QStringLiteral("\n") + repeat(QStringLiteral("-"), 80), false},
        {"blank lines", prose + repeat(QStringLiteral("\n"), 12), false},
        {"star rule", prose + QStringLiteral("\n* * * * * * * * * * *"), false},
        {"table separator", prose + QStringLiteral("\n|") + repeat(QStringLiteral("---|"), 12), false},
        {"box drawing", prose + QStringLiteral("\n") + repeat(QStringLiteral("\u2500"), 60), false},
        // Real loops made of rule characters still stop, only later.
        {"endless dashes", prose + repeat(QStringLiteral("-"), 300), true},
        {"endless newlines", prose + repeat(QStringLiteral("\n"), 300), true},
        {"endless dash words", prose + repeat(QStringLiteral("--- "), 100), true},
    };
    for (const GuardCase &c : cases) {
        EXPECT_EQ(StreamRepetitionGuard::shouldStop(c.text), c.stop) << c.name;
        // Each case needs a new guard because state from the text before would carry over. Here
        // the whole text arrives in a single update.
        StreamRepetitionGuard guard;
        EXPECT_EQ(guard.update(c.text), c.stop) << c.name << " (incremental)";
    }
}

// Feeds `text` to a fresh guard in pieces of `step` characters, as a stream
// arrives; returns how much had arrived when it stopped, or -1.
qsizetype stopPoint(const QString &text, int step)
{
    StreamRepetitionGuard guard;
    // The loop has no condition of its own and ends at one of the two returns. Clamping to the
    // text size makes the last, shorter piece count too: ten characters in steps of 7 are fed as 7
    // and then 10. An empty text gets one update and returns -1. The step must be positive, or the
    // end would not move.
    for (qsizetype end = std::min<qsizetype>(step, text.size());; end = std::min<qsizetype>(end + step, text.size())) {
        if (guard.update(text.left(end))) return end;
        if (end == text.size()) return -1;
    }
}

TEST(StreamRepetitionGuard, RunsInsideContentAreNotLoops)
{
    // The blank line at the end puts whatever follows at the start of a line, where a table or a
    // fence can begin.
    const QString prose = QStringLiteral("Here is a normal answer with several different words in it.\n\n");
    QString table = QStringLiteral("| # | Code | Note |\n|---|---|---|\n");
    // The row number and the item number change, from "1" and "item 7" to "200" and "item 1400",
    // so no whole row repeats. What does repeat is the 13 x in the middle cell, which would be
    // over the limit of ten in plain text.
    for (int row = 1; row <= 200; ++row)
        table += QStringLiteral("| %1 | xxxxxxxxxxxxx | item %2 |\n").arg(row).arg(row * 7);
    // Nearly all of these hold a run that would stop the reply in plain prose. They must pass
    // because the run belongs to a table cell, a link, a number, inline code or a fence.
    const std::vector<GuardCase> content = {
        {"200-row table with a column of 13 x", prose + table, false},
        {"long URL with runs",
         prose + QStringLiteral("See https://example.com/files/aaaaaaaaaaaaaaaa/x/x/x/x/x/x/x/x/x/x/"
                                "x/x?q=%20%20%20%20%20%20%20%20%20%20%20%20&pad=============== "
                                "for details."),
         false},
        {"link in Markdown", prose + QStringLiteral("[the file](https://cdn.example.org/zzzzzzzzzzzzzzzzzzzzzz.bin)"),
         false},
        {"data URL",
         prose + QStringLiteral("![dot](data:image/png;base64,iVBORw0KGgo") + repeat(QStringLiteral("A"), 60) +
             QStringLiteral("SUVORK5CYII=)"),
         false},
        {"big number", prose + QStringLiteral("The total is 10000000000000000 exactly."), false},
        {"digits then more digits", prose + QStringLiteral("Pi to many places: 3.1111111111111111 and 999999999999."),
         false},
        {"repeated numbers in words", prose + QStringLiteral("Counts: ") + repeat(QStringLiteral("00 "), 14), false},
        {"inline code", prose + QStringLiteral("Set it to `xxxxxxxxxxxxxxxx` or ``yyyyyyyyyyyyyyyy``."), false},
        {"fenced code with a run",
         prose + QStringLiteral("```js\nconst pad = 'aaaaaaaaaaaaaaaaaaaaaaaa';\n"
                                "const zeros = 0000000000000000;\n```\nDone."),
         false},
    };
    // The other side of the same rule. The allowance ends with the region, so 12 x after the table
    // stop the reply although 13 x in a cell do not. It is also limited: a cell, a number, a URL
    // or inline code that goes on for hundreds of characters is a loop.
    const std::vector<GuardCase> loops = {
        {"plain run after a table", prose + table + QStringLiteral("\nand then ") + repeat(QStringLiteral("x"), 12),
         true},
        {"identical table rows", prose + QStringLiteral("| a | b |\n") + repeat(QStringLiteral("| x | y |\n"), 40),
         true},
        {"a cell that never ends", prose + QStringLiteral("| a | ") + repeat(QStringLiteral("x"), 300), true},
        {"endless digits", prose + QStringLiteral("The number is ") + repeat(QStringLiteral("1"), 300), true},
        {"endless URL", prose + QStringLiteral("https://example.com/") + repeat(QStringLiteral("ab"), 200), true},
        {"endless inline code", prose + QStringLiteral("Use `") + repeat(QStringLiteral("q"), 300), true},
        {"phrase loop after a URL",
         prose + QStringLiteral("See https://example.com/a for it. ") + repeat(QStringLiteral("over and "), 12), true},
        {"words after a number", prose + QStringLiteral("It costs 1000000 and ") + repeat(QStringLiteral("again "), 12),
         true},
    };
    // The list holds pointers, so the two vectors are not copied into it.
    for (const std::vector<GuardCase> *set : {&content, &loops}) {
        for (const GuardCase &c : *set) {
            EXPECT_EQ(StreamRepetitionGuard::shouldStop(c.text), c.stop) << c.name;
            // Streamed in small and in uneven pieces: a legitimate text never
            // stops at any point on the way, a loop stops somewhere.
            for (const int step : {1, 7}) {
                const qsizetype at = stopPoint(c.text, step);
                // Only whether it stopped is compared, not where, since the position depends on
                // the piece size. The message shows the last 40 characters before the stop; with
                // -1, left() returns the whole text, so its end is shown instead.
                EXPECT_EQ(at >= 0, c.stop) << c.name << " (pieces of " << step << ", stopped at " << at << ": "
                                           << c.text.left(at).right(40).toStdString() << ")";
            }
        }
    }
}

TEST(StreamRepetitionGuard, CodeBlocksNeedMoreRepeats)
{
    const QString lines = repeat(QStringLiteral("print(\"hello\")\n"), 12);
    // Outside a fence twelve equal lines are a loop.
    EXPECT_TRUE(StreamRepetitionGuard::shouldStop(QString(QStringLiteral("Output:\n") + lines)));

    // One guard follows the script from the opening fence to the closing one, because the fence
    // state is built up over the updates. The same twelve lines that stop plain text must pass
    // here one by one.
    StreamRepetitionGuard guard;
    QString text = QStringLiteral("Here is the script:\n\n```python\n");
    EXPECT_FALSE(guard.update(text));
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("print(\"hello\")\n");
        EXPECT_FALSE(guard.update(text)) << i;
    }
    EXPECT_TRUE(guard.insideCodeFence());
    text += QStringLiteral("```\n");
    // Closing the fence ends the fenced state, and the twelve lines already let through must not
    // stop the reply at that moment.
    EXPECT_FALSE(guard.update(text));
    EXPECT_FALSE(guard.insideCodeFence());

    // A loop inside a fence is still stopped.
    StreamRepetitionGuard loop;
    QString looping = QStringLiteral("```\n");
    bool stopped = false;
    // Feeds at most 60 equal lines, 360 characters after the fence. The exact line where the guard
    // stops is left open, so its fence limit can change within that range without breaking this
    // test.
    for (int i = 0; i < 60 && !stopped; ++i) {
        looping += QStringLiteral("x = 1\n");
        stopped = loop.update(looping);
    }
    EXPECT_TRUE(stopped);
}

TEST(StreamRepetitionGuard, FenceSplitAcrossDeltas)
{
    StreamRepetitionGuard guard;
    QString text = QStringLiteral("Code:\n`");
    // The fence marker arrives as one backtick and then two. A guard that looked at each new piece
    // alone would not see three in a row and would miss the fence.
    guard.update(text);
    text += QStringLiteral("``");
    guard.update(text);
    EXPECT_TRUE(guard.insideCodeFence());
    // A shorter text (a new attempt) starts over.
    EXPECT_FALSE(guard.update(QStringLiteral("Fresh")));
    EXPECT_FALSE(guard.insideCodeFence());
}

// The guard keeps the content region (table cell, inline code, link) up to date
// as deltas arrive; after every delta it must equal the region found by reading
// the whole text, including lines and words longer than the window it looks at.
TEST(StreamRepetitionGuard, TrackedRegionMatchesTheWholeTextRegion)
{
    // Several markers are in parts, such as "dat" and "a:", ":/" and "/", or one and two
    // backticks. Drawn one after another they form a link or a fence across the border of two
    // deltas.
    const QStringList pieces = {
        QStringLiteral("word "),   QStringLiteral("|"),           QStringLiteral(" | cell "),
        QStringLiteral("`"),       QStringLiteral("``"),          QStringLiteral("code"),
        QStringLiteral("\n"),      QStringLiteral("   "),         QStringLiteral("https://ex.am/p?q="),
        QStringLiteral("www."),    QStringLiteral("data:image/"), QStringLiteral(":/"),
        QStringLiteral("/"),       QStringLiteral("dat"),         QStringLiteral("a:"),
        QStringLiteral("xxxxxxx"), QStringLiteral("\t"),          QStringLiteral("w"),
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The standard fixes the sequence this generator gives for a seed, so a seed named in a
        // failure produces the same text again.
        std::mt19937 random(seed);
        StreamRepetitionGuard guard;
        QString text;
        // Later seeds mostly leave out white space, so lines and words outgrow the window.
        const bool longRuns = seed > 3;
        while (text.size() < (longRuns ? 30000 : 12000)) {
            QString delta;
            const int count = int(random() % 4) + 1;
            for (int i = 0; i < count; ++i) {
                const QString &piece = pieces[qsizetype(random() % pieces.size())];
                const bool blank = std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.isSpace(); });
                // "blank" means the piece contains some white space, not that it is all white
                // space. In seeds 4 and 5 such a piece survives about once in 60 draws, in seed 6
                // once in 400, and "yyyy" takes its place otherwise. The extra random number is
                // drawn only for these pieces, so changing the condition changes all the text
                // after it.
                delta += longRuns && blank && random() % (seed == 6 ? 400 : 60) != 0 ? QStringLiteral("yyyy") : piece;
            }
            text += delta;
            // The verdict is ignored: such text may well look like a loop, and the region has to
            // stay right either way.
            guard.update(text);
            // Must follow the update with the same text, as the tracked value describes the text
            // last seen. The first mismatch ends the test, since later ones would mostly follow
            // from it.
            ASSERT_EQ(guard._trackedRegionStart(text), StreamRepetitionGuard::contentRegionStart(text))
                << "seed " << seed << " at " << text.size();
        }
    }
}

// Its cost per delta as the reply grows is measured in bench/StreamGuardBench.
TEST(StreamRepetitionGuard, ALongVariedReplyNeverStops)
{
    // 20,000 deltas over a reply of about three million characters.
    const QStringList words = {QStringLiteral("alpha"), QStringLiteral("beta"),    QStringLiteral("gamma"),
                               QStringLiteral("delta"), QStringLiteral("epsilon"), QStringLiteral("zeta"),
                               QStringLiteral("eta")};
    StreamRepetitionGuard guard;
    QString text;
    // Room for the whole reply up front, so appending does not move the text again and again.
    text.reserve(3'200'000);
    for (int i = 0; i < 20000; ++i) {
        for (int w = 0; w < 20; ++w) {
            text += words[(i * 7 + w * 3 + w * w) % words.size()];
            text += (w % 5 == 4) ? QStringLiteral(".\n") : QStringLiteral(" ");
        }
        // The text passed in grows with each of the 20,000 updates. Reading all of it each time
        // would add up to tens of billions of characters.
        ASSERT_FALSE(guard.update(text)) << i;
    }
}

TEST(StreamingPhase, Canonical)
{
    // An empty result means the status is not a phase to show. The model's name is dropped, so
    // "Loading Qwen..." and "Loading model…" give the same phase, and both three dots and the
    // ellipsis character are accepted. A connecting status keeps its full text, except that the
    // MCP server counts as "Using tools", so that case has to be decided before the general one.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("Loading Qwen..."), QStringLiteral("Loading model")},
        {QStringLiteral("Loading model…"), QStringLiteral("Loading model")},
        {QStringLiteral("Model loaded (4.2 s)"), std::nullopt},
        {QStringLiteral("Starting chat..."), std::nullopt},
        {QStringLiteral("Cancelled"), std::nullopt},
        {QStringLiteral("Complete"), std::nullopt},
        {QStringLiteral("Connecting to LM Studio…"), QStringLiteral("Connecting to LM Studio…")},
        {QStringLiteral("Connecting to MCP server…"), QStringLiteral("Using tools")},
        {QStringLiteral("Processing..."), QStringLiteral("Processing prompt")},
        {QStringLiteral("Sending request"), QStringLiteral("Processing prompt")},
        {QStringLiteral("Thinking..."), QStringLiteral("Thinking")},
        {QStringLiteral("Writing response..."), QStringLiteral("Writing response")},
        {QStringLiteral("Searching the web"), QStringLiteral("Searching")},
        {QStringLiteral("🔧 Calling tool..."), QStringLiteral("Using tools")},
        {QStringLiteral("Preparing image…"), std::nullopt},
    };
    for (const auto &[status, phase] : cases)
        EXPECT_EQ(StreamingPhase::canonical(status), phase) << status.toStdString();
}

TEST(StreamingPhase, RecordRules)
{
    // A connecting entry is only a placeholder: the next phase takes its place, which is why the
    // log has two entries after three calls.
    QStringList log;
    StreamingPhase::record(log, QStringLiteral("Loading model"));
    StreamingPhase::record(log, QStringLiteral("Connecting to Ollama…"));
    StreamingPhase::record(log, QStringLiteral("Processing prompt"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Loading model"), QStringLiteral("Processing prompt")}));
    // Neither a repeat of the last phase nor a return to an earlier one adds an entry. Of these
    // three calls only "Thinking" changes the log.
    StreamingPhase::record(log, QStringLiteral("Processing prompt"));
    StreamingPhase::record(log, QStringLiteral("Thinking"));
    StreamingPhase::record(log, QStringLiteral("Loading model"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Loading model"), QStringLiteral("Processing prompt"),
                                QStringLiteral("Thinking")}));
    // An empty phase, as canonical gives for "Complete", is accepted and is not a connecting one.
    EXPECT_FALSE(StreamingPhase::isConnecting(std::nullopt));
}

TEST(StreamingPhase, ConnectingTarget)
{
    // The target is what remains without the leading words, the dots in either form and the outer
    // spaces. With no name after "Connecting to " the trimmed status itself comes back, not an
    // empty string.
    EXPECT_EQ(StreamingPhase::connectingTarget(QStringLiteral("Connecting to LM Studio…")),
              QStringLiteral("LM Studio"));
    EXPECT_EQ(StreamingPhase::connectingTarget(QStringLiteral("  Connecting to Ollama...  ")),
              QStringLiteral("Ollama"));
    EXPECT_EQ(StreamingPhase::connectingTarget(QStringLiteral("Connecting to ")), QStringLiteral("Connecting to"));
}

} // namespace

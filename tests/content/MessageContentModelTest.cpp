#include "widgets/content/MessageContentModel.h"
#include "ContentBlockPrinter.h"
#include "widgets/content/CodeHighlighter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

namespace
{

// A reply with every kind of block, including the places where streaming is
// delicate: a list continued after a blank line, a fence, a display formula
// over several lines and a table growing row by row.
const QString kRichReply = uR"(# Title

Intro with *emphasis*, `code` and $x^2$. It costs $5.

1. First
2. Second

3. Third after a blank line

```python
def f(x):
    return x  # $not math$
```

$$
\int_0^1 x\,dx
$$

| a | b |
|---|---|
| 1 | 2 |
| 3 | 4 |

> A quote
> over two lines

Closing paragraph with a [link](https://example.com).
)"_qs;

QList<ContentBlock> fullParse(const QString &text)
{
    return MarkdownBlockParser::parse(text, ContentStyle{}).blocks;
}

TEST(MessageContentModel, StreamingInAnyChunkSizeGivesTheSameBlocksAsOneParse)
{
    for (const int chunk : {1, 3, 7, 40}) {
        MessageContentModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.setStreaming(true);
        for (qsizetype end = chunk; end < kRichReply.size() + chunk; end += chunk) {
            const QString text = kRichReply.left(end);
            model.setText(text);
            ASSERT_EQ(model.blocks(), fullParse(text)) << "chunk " << chunk << " at " << end;
        }
        EXPECT_GT(model.frozenCount(), 5) << "finished blocks are kept while streaming";
        model.setStreaming(false);
        EXPECT_EQ(model.blocks(), fullParse(kRichReply));
    }
}

TEST(MessageContentModel, ATextPastTheShownLengthIsCutWithANote)
{
    const qsizetype cap = MessageContentModel::kMaxShownChars;
    // Paragraphs of 1,000 characters; the cut falls inside one of them.
    QString text;
    while (text.size() < cap + 5000)
        text += QString(998, QLatin1Char('w')) + QStringLiteral("\n\n");
    const QList<ContentBlock> shown = fullParse(text.left(cap));

    MessageContentModel streamed;
    QAbstractItemModelTester tester(&streamed, QAbstractItemModelTester::FailureReportingMode::Warning);
    streamed.setStreaming(true);
    for (qsizetype end = 20000; end < text.size() + 20000; end += 20000) {
        const QString part = text.left(end);
        streamed.setText(part);
        if (part.size() <= cap) {
            ASSERT_EQ(streamed.blocks(), fullParse(part)) << end;
            continue;
        }
        // Past the cap the shown blocks stay; only the note follows the length.
        ASSERT_EQ(streamed.blocks().mid(0, shown.size()), shown) << end;
        ASSERT_EQ(streamed.blocks().size(), shown.size() + 1) << end;
        EXPECT_EQ(streamed.blocks().last().html, MessageContentModel::cutNote(part.size()));
    }
    streamed.setStreaming(false);
    EXPECT_EQ(streamed.blocks().mid(0, shown.size()), shown);
    EXPECT_EQ(streamed.blocks().last().html, MessageContentModel::cutNote(text.size()));
    // The whole text stays the model's, for copying.
    EXPECT_EQ(streamed.text(), text);

    MessageContentModel exact;
    exact.setText(text.left(cap));
    EXPECT_EQ(exact.blocks(), shown);
}

TEST(MessageContentModel, AnOpenDelimiterKeepsEverythingAfterItOpen)
{
    // "\[" waits for its "\]": what follows may still become part of a formula.
    MessageContentModel model;
    model.setStreaming(true);
    QString text = u"Start \\[ a\n\nmiddle paragraph\n\nmore"_qs;
    model.setText(text);
    text += u" b \\]\n\nend"_qs;
    model.setText(text);
    EXPECT_EQ(model.blocks(), fullParse(text));
}

TEST(MessageContentModel, FinishedBlocksAreNotTouchedWhileTheLastOneGrows)
{
    MessageContentModel model;
    model.setStreaming(true);
    model.setText(u"First paragraph.\n\nSecond"_qs);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setText(u"First paragraph.\n\nSecond grows"_qs);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_TRUE(inserted.isEmpty());
}

TEST(MessageContentModel, ABlockThatChangesKindIsReplacedNotEdited)
{
    MessageContentModel model;
    model.setStreaming(true);
    model.setText(u"a\n\nb"_qs);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setText(u"a\n\nb\n---"_qs); // the paragraph becomes a heading
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.data(model.index(1), MessageContentModel::KindRole).toInt(), int(ContentBlock::Heading));
}

TEST(MessageContentModel, AStreamedTextThatChangesBeforeItsEndIsParsedAgain)
{
    // Replaced at the start, at the end of the finished part, or shortened:
    // each is seen at once. A change anywhere is put right when the stream ends.
    QString longReply;
    for (int i = 0; i < 60; ++i)
        longReply += QStringLiteral("Paragraph %1 of a long reply, with some words in it.\n\n").arg(i);
    struct Case {
        const char *name;
        std::function<QString(QString)> change;
    };
    const QList<Case> cases = {
        {"start", [](QString t) -> QString { return t.replace(0, 9, u"Sentence "_qs); }},
        {"end of the finished part",
         [](QString t) -> QString { return t.left(t.size() - 80) + u"Changed tail\n\nnext"_qs; }},
        {"shortened", [](QString t) -> QString { return t.left(200); }},
        {"middle", [](QString t) -> QString { return t.replace(t.size() / 2 + 1, 1, u"#"_qs); }},
    };
    for (const Case &c : cases) {
        MessageContentModel model;
        model.setStreaming(true);
        model.setText(longReply);
        ASSERT_GT(model.frozenCount(), 10) << c.name;
        const QString changed = c.change(longReply) + u"more"_qs;
        model.setText(changed);
        if (QString(c.name) != u"middle") {
            EXPECT_EQ(model.blocks(), fullParse(changed)) << c.name;
        }
        model.setStreaming(false);
        EXPECT_EQ(model.blocks(), fullParse(changed)) << c.name;
    }
}

TEST(MessageContentModel, CopyGivesTheMarkdownOfTheSelection)
{
    MessageContentModel model;
    model.setText(u"Intro\n\n- first\n- second"_qs);
    EXPECT_EQ(model.markdownForSelection(u"first\nsecond"_qs), u"first\n- second"_qs);
}

TEST(MessageContentModel, RefusesToOpenUnsafeLinks)
{
    MessageContentModel model;
    EXPECT_FALSE(model.openLink(u"javascript:alert(1)"_qs));
    EXPECT_FALSE(model.openLink(u"file:///etc/passwd"_qs));
}

TEST(MessageContentModel, LocalPicturesOnlyFromTheAppsDocuments)
{
    MessageContentModel model;
    model.setText(u"![x](/etc/hostname)\n\n![y](../../etc/hostname)"_qs);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), MessageContentModel::LocalImageRole).toString(), QString());
    EXPECT_EQ(model.data(model.index(1), MessageContentModel::LocalImageRole).toString(), QString());
}

// A code block streams in step by step and the list reads its highlighting at
// each step: only the finished block is kept for the next reading, none of the
// prefixes on the way, which would have filled the cache and pushed out the
// blocks of earlier replies.
TEST(MessageContentModel, OnlyAFinishedCodeBlockKeepsItsHighlighting)
{
    const QString reply =
        u"Here:\n\n```python\n"_qs + QString(u"value = compute(value) + 1\n"_qs).repeated(40) + u"```\n"_qs;
    const QString codeLine = u"value = compute(value) + 1"_qs;
    MessageContentModel model;
    const qsizetype keptBefore = CodeHighlighter::keptCount();
    const qsizetype charsBefore = CodeHighlighter::keptCharacters();
    model.setStreaming(true);
    int readings = 0;
    QString lastShown;
    for (qsizetype end = 12; end <= reply.size(); end += 6) {
        model.setText(reply.left(end));
        const int last = model.rowCount() - 1;
        if (model.data(model.index(last), MessageContentModel::KindRole).toInt() != int(ContentBlock::Code)) continue;
        lastShown = model.data(model.index(last), MessageContentModel::HighlightedRole).toString();
        ++readings;
    }
    ASSERT_GT(readings, 100);
    EXPECT_TRUE(lastShown.contains(u"compute"_qs)) << "the streaming block is still highlighted";
    EXPECT_EQ(CodeHighlighter::keptCount(), keptBefore);
    model.setText(reply);
    model.setStreaming(false);
    qsizetype codeRow = -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row), MessageContentModel::KindRole).toInt() == int(ContentBlock::Code))
            codeRow = row;
    ASSERT_GE(codeRow, 0);
    const QString finished = model.data(model.index(int(codeRow)), MessageContentModel::HighlightedRole).toString();
    EXPECT_EQ(finished.count(u"compute"_qs), 40);
    EXPECT_EQ(CodeHighlighter::keptCount(), keptBefore + 1);
    // What is kept is counted with its key: the result and the code itself.
    EXPECT_GE(CodeHighlighter::keptCharacters() - charsBefore, finished.size() + 40 * codeLine.size());
}

} // namespace

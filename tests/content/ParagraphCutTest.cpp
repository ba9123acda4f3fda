// A long paragraph that is still being written is cut where its lines begin,
// so each chunk lays out only its last lines. These tests hold the model to
// what a whole parse gives at every step, and the laid-out parts to what the
// whole paragraph looks like.
#include "ContentBlockPrinter.h"
#include "support/TestPaths.h"
#include "widgets/content/BlockColumn.h"
#include "widgets/content/MessageContentModel.h"
#include "widgets/content/ParagraphSplitter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>

namespace
{

// Words of a streamed reply, all different, in sentences.
QString cutTestWords(int count, int from = 0)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("word%1%2").arg(i).arg(i % 7 == 6 ? QStringLiteral(". ") : QStringLiteral(" "));
    return text.trimmed();
}

QList<ContentBlock> parsedWhole(const QString &text)
{
    return MarkdownBlockParser::parse(text, ContentStyle{}).blocks;
}

// The blocks with every cut paragraph put together again, as one parse of the
// whole text gives them.
QList<ContentBlock> withPartsJoined(const QList<ContentBlock> &blocks)
{
    QList<ContentBlock> out;
    bool continuing = false;
    for (ContentBlock b : blocks) {
        const bool continues = std::exchange(b.continues, false);
        if (continuing) {
            out.last().html += u' ' + b.html;
            out.last().formulas += b.formulas;
        } else {
            out.append(b);
        }
        continuing = continues;
    }
    return out;
}

qsizetype paragraphParts(const MessageContentModel &model)
{
    return std::count_if(model.blocks().cbegin(), model.blocks().cend(),
                         [](const ContentBlock &b) { return b.continues; });
}

// Streams `text` into a model that lays paragraphs out at `width`, `chunk`
// characters at a time; at every step the withPartsJoined blocks are those of one
// parse. Returns the most rich text the last block held at any step.
qsizetype streamAndCompare(MessageContentModel &model, const QString &text, int chunk)
{
    model.setStreaming(true);
    qsizetype longestOpen = 0;
    for (qsizetype end = chunk; end < text.size() + chunk; end += chunk) {
        const QString shown = text.left(end);
        model.setText(shown);
        const QList<ContentBlock> expected = parsedWhole(shown);
        EXPECT_EQ(withPartsJoined(model.blocks()), expected) << "at " << end << " of " << text.size();
        if (withPartsJoined(model.blocks()) != expected) return -1;
        if (!model.blocks().isEmpty()) longestOpen = std::max(longestOpen, model.blocks().last().html.size());
    }
    return longestOpen;
}

MessageContentModel *modelLaidOutAt(std::unique_ptr<MessageContentModel> &owner, qreal width)
{
    owner = std::make_unique<MessageContentModel>();
    owner->setFontFamily(QStringLiteral("Inter"));
    owner->setFontSize(15);
    owner->setTextWidth(width);
    return owner.get();
}

TEST(ParagraphCut, ALongStreamedParagraphIsCutAndStaysTheWholeParagraph)
{
    const QString text = u"Intro line.\n\n"_qs + cutTestWords(3000);
    for (const int chunk : {5, 37, 301}) {
        std::unique_ptr<MessageContentModel> owner;
        MessageContentModel &model = *modelLaidOutAt(owner, 480);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        const qsizetype longestOpen = streamAndCompare(model, text, chunk);
        ASSERT_GT(longestOpen, 0);
        // About 24,000 characters, of which each chunk lays out a few lines at most.
        EXPECT_GE(paragraphParts(model), 8) << "chunk " << chunk;
        EXPECT_LT(longestOpen, 3000) << "chunk " << chunk;
        // Every part but the open rest is frozen.
        EXPECT_EQ(model.frozenCount(), model.rowCount() - 1);
    }
}

TEST(ParagraphCut, TextThatCouldStillChangeIsNeverCutOff)
{
    // Each of these holds, early in a long paragraph, something that text
    // arriving later can still turn into something else; streamed in any
    // chunk size the model shows what a parse of the whole shows.
    const QString filler = cutTestWords(700, 1000);
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"emphasis closed far away", u"Start *open "_qs + filler + u" closed* end."_qs},
        {"code span closed far away", u"Start `open "_qs + filler + u" closed` end."_qs},
        {"link label closed far away", u"Start [label "_qs + filler + u"](https://example.com/x) end."_qs},
        {"inline formula", u"Start $x "_qs + filler + u" y$ end."_qs},
        {"entity", u"Start &amp "_qs + filler + u" end."_qs},
        {"setext underline makes it a heading", filler + u"\n===\n\nAfter."_qs},
        {"dashes make it a heading", filler + u"\n---\n"_qs},
        {"table under its last line", filler + u" a | b\n---|---\n1 | 2\n"_qs},
        {"a list after it", filler + u"\n- item one\n- item two\n"_qs},
        {"right to left text", u"שלום עולם "_qs + filler + u" 2024 end."_qs},
        {"hard line breaks", filler.left(4000) + u"  \nnext line "_qs + filler.mid(4000)},
        {"footnote", filler + u" [^1]\n\n[^1]: The note."_qs},
    };
    for (const auto &c : cases) {
        for (const int chunk : {11, 97}) {
            std::unique_ptr<MessageContentModel> owner;
            MessageContentModel &model = *modelLaidOutAt(owner, 360);
            SCOPED_TRACE(c.name);
            ASSERT_GE(streamAndCompare(model, c.text, chunk), 0) << c.name << ", chunk " << chunk;
            model.setStreaming(false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return paragraphParts(model) == 0; }, 5000)) << c.name;
            EXPECT_EQ(model.blocks(), parsedWhole(c.text)) << c.name;
        }
    }
}

TEST(ParagraphCut, NoCutWithoutALayoutWidth)
{
    MessageContentModel model;
    model.setStreaming(true);
    const QString text = cutTestWords(3000);
    for (qsizetype end = 100; end < text.size(); end += 100)
        model.setText(text.left(end));
    EXPECT_EQ(paragraphParts(model), 0);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(ParagraphCut, AnotherWidthCutsTheParagraphAgainWhereItsLinesNowBegin)
{
    std::unique_ptr<MessageContentModel> owner;
    MessageContentModel &model = *modelLaidOutAt(owner, 420);
    const QString text = cutTestWords(2000);
    ASSERT_GT(streamAndCompare(model, text, 50), 0);
    ASSERT_GT(paragraphParts(model), 0);
    const QString firstPart = model.blocks().first().html;
    // The parts' lines began where lines of the old width began.
    model.setTextWidth(600);
    EXPECT_EQ(withPartsJoined(model.blocks()), parsedWhole(text));
    EXPECT_GT(paragraphParts(model), 0);
    EXPECT_NE(model.blocks().first().html, firstPart);
    // Streaming on, the paragraph goes on being cut for the new width.
    ASSERT_GT(streamAndCompare(model, text + u' ' + cutTestWords(600, 5000), 50), 0);
    model.setStreaming(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paragraphParts(model) == 0; }, 5000));
    EXPECT_EQ(model.blocks(), parsedWhole(text + u' ' + cutTestWords(600, 5000)));
}

TEST(ParagraphCut, RepliesEndingTogetherArePutTogetherOneAtATime)
{
    std::vector<std::unique_ptr<MessageContentModel>> models(3);
    for (auto &owner : models) {
        modelLaidOutAt(owner, 400);
        ASSERT_GT(streamAndCompare(*owner, cutTestWords(1500), 200), 0);
        ASSERT_GT(paragraphParts(*owner), 0);
    }
    // One turn of the event loop after a reply is put together, the others
    // still wait with their parts: one reply is laid out whole per turn.
    std::vector<int> stillInParts;
    for (auto &owner : models)
        QObject::connect(owner.get(), &QAbstractItemModel::rowsRemoved, owner.get(), [&] {
            QTimer::singleShot(0, [&] {
                stillInParts.push_back(int(
                    std::count_if(models.begin(), models.end(), [](const auto &m) { return paragraphParts(*m) > 0; })));
            });
        });
    for (auto &owner : models)
        owner->setStreaming(false);
    // Ended, the parts still show: they look as the whole paragraph does.
    for (auto &owner : models)
        EXPECT_GT(paragraphParts(*owner), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillInParts.size() == models.size(); }, 5000));
    EXPECT_EQ(stillInParts, (std::vector<int>{2, 1, 0}));
    for (auto &owner : models)
        EXPECT_EQ(owner->blocks(), parsedWhole(cutTestWords(1500)));
}

// The same long paragraph twice, side by side at the same width: streamed in
// chunks (so it is cut into parts) on the left, and whole on the right.
class ParagraphCutLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == u"offscreen")
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(TestPaths::qmlImportDir());
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const auto &w : list)
                warnings.append(w.toString());
        });
        QQmlComponent component(&engine);
        component.setData(R"QML(
            import QtQuick
            import Parvel.App
            Window {
                width: 1340; height: 1000; visible: true
                color: "white"
                property alias streamed: streamed
                property alias whole: whole
                property real columnWidth: 640
                MessageContent {
                    id: streamed
                    width: columnWidth
                    role: "assistant"
                    isStreaming: true
                    text: ""
                    textColor: "black"
                }
                MessageContent {
                    id: whole
                    x: 660
                    width: columnWidth
                    role: "assistant"
                    isStreaming: false
                    text: ""
                    textColor: "black"
                }
            })QML",
                          QUrl(QStringLiteral("memory:/paragraphcut.qml")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow *>(root.get());
        streamed = root->property("streamed").value<QQuickItem *>();
        whole = root->property("whole").value<QQuickItem *>();
        ASSERT_TRUE(window && streamed && whole);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString(); }

    static MessageContentModel *modelOf(QQuickItem *content)
    {
        return content->property("contentModel").value<MessageContentModel *>();
    }

    void show(const QString &text, int chunk)
    {
        for (qsizetype end = chunk; end < text.size() + chunk; end += chunk)
            streamed->setProperty("text", text.left(end));
        whole->setProperty("text", text);
        // A streaming reply makes its new blocks over a few frames.
        auto *column = streamed->findChild<BlockColumn *>(QStringLiteral("blockColumn"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return column->waitingBlockCount() == 0; }, 20000));
        QTest::qWait(50);
    }

    struct Line {
        QString text;
        qreal y = 0;
        bool operator==(const Line &) const = default;
    };
    friend void PrintTo(const Line &l, std::ostream *os) { *os << l.y << ": " << l.text.toStdString(); }

    // Every laid-out line of the content's text blocks, with its place in the content.
    static QList<Line> linesOf(QQuickItem *content)
    {
        QList<Line> out;
        auto *column = content->findChild<BlockColumn *>(QStringLiteral("blockColumn"));
        for (int row = 0; column && row < modelOf(content)->rowCount(); ++row) {
            QQuickItem *block = column->blockAt(row);
            if (!block) continue;
            for (QQuickItem *item : block->findChildren<QQuickItem *>()) {
                auto *document = item->property("textDocument").value<QQuickTextDocument *>();
                if (!document) continue;
                const QTextBlock paragraph = document->textDocument()->firstBlock();
                const qreal top = block->y() + item->mapToItem(block, QPointF(0, 0)).y();
                for (int i = 0; i < paragraph.layout()->lineCount(); ++i) {
                    const QTextLine line = paragraph.layout()->lineAt(i);
                    out.append({paragraph.text().mid(line.textStart(), line.textLength()).trimmed(), top + line.y()});
                }
            }
        }
        return out;
    }

    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    QQuickItem *streamed = nullptr;
    QQuickItem *whole = nullptr;
};

TEST_F(ParagraphCutLayoutTest, ThePartsWrapAndSitExactlyAsTheWholeParagraph)
{
    const QString text = u"A first paragraph.\n\n"_qs + cutTestWords(900) + u" The **end** of it."_qs;
    for (const qreal width : {301.0, 480.5, 640.0}) {
        root->setProperty("columnWidth", width);
        streamed->setProperty("text", QString());
        whole->setProperty("text", QString());
        show(text, 23);
        ASSERT_GE(paragraphParts(*modelOf(streamed)), 2) << "width " << width;
        EXPECT_EQ(paragraphParts(*modelOf(whole)), 0);
        const QList<Line> lines = linesOf(whole);
        ASSERT_GT(lines.size(), 30);
        EXPECT_EQ(linesOf(streamed), lines) << "width " << width;
        EXPECT_DOUBLE_EQ(streamed->height(), whole->height()) << "width " << width;
    }
    // Made narrower while it streams, the paragraph wraps as the whole does at the new width.
    root->setProperty("columnWidth", 377.25);
    QTest::qWait(50);
    EXPECT_EQ(linesOf(streamed), linesOf(whole));
    EXPECT_DOUBLE_EQ(streamed->height(), whole->height());
}

TEST_F(ParagraphCutLayoutTest, ThePartsDrawTheSamePixelsAsTheWholeParagraph)
{
    show(cutTestWords(900), 31);
    ASSERT_GE(paragraphParts(*modelOf(streamed)), 2);
    // The first cuts fall inside the window.
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const qreal dpr = shot.devicePixelRatio();
    const QRect left(0, 0, qRound(640 * dpr), shot.height());
    const QRect right(qRound(660 * dpr), 0, qRound(640 * dpr), shot.height());
    EXPECT_TRUE(shot.copy(left) == shot.copy(right));
}

TEST_F(ParagraphCutLayoutTest, AfterTheReplyEndsThePartsAreOneParagraphAgain)
{
    show(cutTestWords(900), 29);
    ASSERT_GE(paragraphParts(*modelOf(streamed)), 2);
    const QList<Line> lines = linesOf(whole);
    streamed->setProperty("isStreaming", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paragraphParts(*modelOf(streamed)) == 0; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(modelOf(streamed)->rowCount(), 1);
    EXPECT_EQ(linesOf(streamed), lines);
}

} // namespace

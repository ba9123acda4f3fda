#include "widgets/content/BlockColumn.h"
#include "support/TestPaths.h"
#include "widgets/content/MessageContentModel.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace
{

// A message in a scrolling list of its own, in a 400 px high window.
class BlockColumnTest : public ::testing::Test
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
                width: 500; height: 400; visible: true
                property alias content: content
                property alias flick: flick
                Flickable {
                    id: flick
                    anchors.fill: parent
                    contentHeight: content.height
                    MessageContent {
                        id: content
                        width: 480
                        role: "assistant"
                        isStreaming: false
                        text: ""
                    }
                }
            })QML",
                          QUrl(QStringLiteral("memory:/blockcolumn.qml")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow *>(root.get());
        content = root->property("content").value<QQuickItem *>();
        flick = root->property("flick").value<QQuickItem *>();
        column = content->findChild<BlockColumn *>(QStringLiteral("blockColumn"));
        model = content->property("contentModel").value<MessageContentModel *>();
        ASSERT_TRUE(window && content && flick && column && model);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString(); }

    // The blocks touch each other from the top, in row order, and the column is
    // exactly as high as they are together.
    void expectStacked()
    {
        qreal y = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem *block = column->blockAt(row);
            ASSERT_TRUE(block) << row;
            EXPECT_DOUBLE_EQ(block->y(), y) << "row " << row;
            y += block->height();
        }
        EXPECT_DOUBLE_EQ(column->height(), y);
    }

    void settle() { QTest::qWait(50); }

    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    QQuickItem *content = nullptr;
    QQuickItem *flick = nullptr;
    BlockColumn *column = nullptr;
    MessageContentModel *model = nullptr;
};

QString paragraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Paragraph %1 with **bold** words that wrap over a line or two in a narrow window.\n\n")
                    .arg(i);
    return text;
}

TEST_F(BlockColumnTest, ALongReplyKeepsOnlyTheBlocksNearTheWindowInTheScene)
{
    content->setProperty("text", paragraphs(300));
    settle();
    ASSERT_EQ(model->rowCount(), 300);
    expectStacked();
    const qreal height = column->height();
    // The top of the reply is in view: its first block is drawn, its last is not.
    EXPECT_EQ(column->blockAt(0)->parentItem(), column);
    EXPECT_EQ(column->blockAt(299)->parentItem(), nullptr);
    EXPECT_LT(column->shownBlockCount(), 100);
    EXPECT_GT(column->shownBlockCount(), 5);

    // Scrolled to the end, the ends swap; nothing moved or changed size.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->blockAt(299)->parentItem() == column; }, 5000));
    EXPECT_EQ(column->blockAt(0)->parentItem(), nullptr);
    EXPECT_DOUBLE_EQ(column->height(), height);
    expectStacked();
    // A block put back in the scene is drawn at its place.
    const QPointF scene = column->blockAt(299)->mapToScene(QPointF(0, 0));
    EXPECT_GE(scene.y(), -1.0);
    EXPECT_LT(scene.y(), 400.0);
}

TEST_F(BlockColumnTest, AReplyOfAnyLengthHoldsAboutAsManyBlocksAsAShortOne)
{
    // Blocks far from the window are released: the live ones stay about as
    // many for a reply four times as long.
    content->setProperty("text", paragraphs(300));
    settle();
    const int live300 = column->liveBlockCount();
    EXPECT_LT(live300, 150);
    content->setProperty("text", paragraphs(1200));
    settle();
    ASSERT_EQ(model->rowCount(), 1200);
    EXPECT_LT(column->liveBlockCount(), live300 + 20);
    const qreal height = column->height();

    // Scrolled to the end, the blocks there are made again where they were; the
    // first ones are released; the column keeps its height.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - 400);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return column->shownBlockCount() > 5 && column->liveBlockCount() < live300 + 20; }, 5000));
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(column->height(), height);
    EXPECT_LT(column->liveBlockCount(), live300 + 20);
    QQuickItem *last = column->blockAt(1199);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->parentItem(), column);
    EXPECT_TRUE(last->property("html").toString().contains(u"Paragraph 1199 "_qs));
    expectStacked();
}

TEST_F(BlockColumnTest, AColumnTakenOutOfTheWindowMakesNoReleasedBlockAgain)
{
    // As a list does with a message it is about to delete: out of the window,
    // the released blocks stay released; back in it, the ones in view return.
    content->setProperty("text", paragraphs(1200));
    settle();
    const int live = column->liveBlockCount();
    ASSERT_LT(live, 150);
    QQuickItem *parent = content->parentItem();
    content->setParentItem(nullptr);
    QTest::qWait(20);
    EXPECT_EQ(column->liveBlockCount(), live);
    content->setParentItem(parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->shownBlockCount() > 5; }, 5000));
    EXPECT_LT(column->liveBlockCount(), 150);
    expectStacked();
}

TEST_F(BlockColumnTest, ABlockChangedWhileReleasedComesBackWithItsNewSize)
{
    QString text = paragraphs(300);
    content->setProperty("text", text);
    settle();
    const qreal before = column->height();
    ASSERT_LT(column->liveBlockCount(), 150);
    // A paragraph near the end, released while the top is in view, gets longer.
    const QString old = QStringLiteral("Paragraph 290 with");
    text.replace(old, old + QString(u" many more words"_qs).repeated(40));
    content->setProperty("text", text);
    settle();
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->height() > before + 50; }, 5000));
    QTest::qWait(50);
    expectStacked();
    EXPECT_DOUBLE_EQ(flick->property("contentHeight").toDouble(), content->height());
}

TEST_F(BlockColumnTest, AShortReplyKeepsEveryBlock)
{
    content->setProperty("text", paragraphs(4));
    settle();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(column->shownBlockCount(), 4);
    expectStacked();
}

TEST_F(BlockColumnTest, StreamedChangesReachTheBlocksInPlace)
{
    content->setProperty("isStreaming", true);
    content->setProperty("text", QStringLiteral("First paragraph.\n\nSecond"));
    settle();
    ASSERT_EQ(model->rowCount(), 2);
    QQuickItem *first = column->blockAt(0);
    QQuickItem *second = column->blockAt(1);
    const qreal before = second->height();

    // The open paragraph grows: same item, new text, taller, still stacked.
    content->setProperty("text",
                         QString(QStringLiteral("First paragraph.\n\nSecond ") + QString(u"word "_qs).repeated(200)));
    settle();
    EXPECT_EQ(column->blockAt(0), first);
    EXPECT_EQ(column->blockAt(1), second);
    EXPECT_TRUE(second->property("html").toString().contains(u"word word"_qs));
    EXPECT_GT(second->height(), before);
    expectStacked();

    // It turns out to be code: the row is replaced by a block of the code kind.
    content->setProperty("text", QStringLiteral("First paragraph.\n\n```js\nlet x = 1;\n```\n"));
    settle();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(column->blockAt(0), first);
    EXPECT_NE(column->blockAt(1)->property("language"), QVariant());
    EXPECT_EQ(column->blockAt(1)->property("language").toString(), u"js"_qs);
    expectStacked();

    // Shorter again: the extra rows go, and the column shrinks with them.
    content->setProperty("text", QStringLiteral("Only this."));
    settle();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(column->blockAt(1), nullptr);
    expectStacked();
}

TEST_F(BlockColumnTest, AStreamedChunkOfManyBlocksComesAFewPerFrameInOrder)
{
    content->setProperty("isStreaming", true);
    content->setProperty("text", QStringLiteral("Start."));
    settle();
    ASSERT_EQ(column->waitingBlockCount(), 0);

    // One chunk brings sixty paragraphs: far more than a frame's time to make.
    int framesWaiting = 0;
    bool suffix = true;
    qreal lastHeight = 0;
    bool shrank = false;
    const auto frames = QObject::connect(window, &QQuickWindow::frameSwapped, column, [&] {
        const int waiting = column->waitingBlockCount();
        if (waiting == 0) return;
        ++framesWaiting;
        // The rows still waiting are always the last ones.
        suffix = suffix && column->firstWaitingRow() + waiting == model->rowCount();
        shrank = shrank || column->height() < lastHeight;
        lastHeight = column->height();
    });
    content->setProperty("text", paragraphs(60));
    ASSERT_EQ(model->rowCount(), 60);
    EXPECT_GT(column->waitingBlockCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->waitingBlockCount() == 0; }, 10000));
    QObject::disconnect(frames);
    EXPECT_GE(framesWaiting, 2);
    EXPECT_TRUE(suffix);
    EXPECT_FALSE(shrank);
    settle();
    expectStacked();
    EXPECT_TRUE(column->blockAt(59)->property("html").toString().contains(u"Paragraph 59 "_qs));
}

TEST_F(BlockColumnTest, WaitingBlocksAreMadeAtOnceWhenAskedForOrWhenTheReplyEnds)
{
    content->setProperty("isStreaming", true);
    content->setProperty("text", paragraphs(60));
    ASSERT_GT(column->waitingBlockCount(), 0);

    // A block asked for is made now, with every row above it.
    const int asked = column->firstWaitingRow() + 5;
    ASSERT_LT(asked, 60);
    QQuickItem *block = column->blockAt(asked);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->property("html").toString().contains(u"Paragraph %1 "_qs.arg(asked)));
    EXPECT_TRUE(column->firstWaitingRow() > asked || column->firstWaitingRow() == -1);

    // The reply ends: the rest comes in the same moment, laid out.
    content->setProperty("text", paragraphs(90));
    ASSERT_GT(column->waitingBlockCount(), 0);
    content->setProperty("isStreaming", false);
    EXPECT_EQ(column->waitingBlockCount(), 0);
    expectStacked();
}

TEST_F(BlockColumnTest, WaitingBlocksWaitOutOfTheWindowAndComeBackInIt)
{
    content->setProperty("isStreaming", true);
    content->setProperty("text", paragraphs(60));
    ASSERT_GT(column->waitingBlockCount(), 0);
    // As a list does with a row it pools or is about to delete: nothing is made.
    QQuickItem *parent = content->parentItem();
    content->setParentItem(nullptr);
    const int waiting = column->waitingBlockCount();
    QTest::qWait(50);
    EXPECT_EQ(column->waitingBlockCount(), waiting);
    content->setParentItem(parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->waitingBlockCount() == 0; }, 10000));
    settle();
    expectStacked();
}

} // namespace

TEST_F(BlockColumnTest, AReplyOfAnySizeOpensCutWithANote)
{
    // One line of 20 million characters, as a runaway server stored it: only
    // the shown part is laid out, and a note says the rest is in the copy.
    const QString huge(20 * 1000 * 1000, QLatin1Char('x'));
    content->setProperty("text", huge);
    settle();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->blocks().at(0).kind, ContentBlock::Paragraph);
    EXPECT_LE(model->blocks().at(0).html.size(), MessageContentModel::kMaxShownChars + 200);
    EXPECT_EQ(model->blocks().at(1).html, MessageContentModel::cutNote(huge.size()));
    EXPECT_EQ(model->text().size(), huge.size());
    expectStacked();
}

/*
 * Tests a PersonasShellModel on two levels. Layout, colours and tags are checked by calling its
 * static functions with hand-built values. The list, the detail and the chat start are checked
 * through an instance wired to the fixture's settings provider: a test stores prompts, may select
 * one, then reads back what the model reports. Chat starts go through the PersonaChatRequests
 * singleton, where the test puts its own handler and decides when each start ends. The instance
 * needs its provider before prompts are read, and a selection before a chat can start.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaChatRequests.h"
#include "screens/personas/PersonasShellModel.h"
#include "services/personas/BuiltinPersonaService.h"
#include "utils/NextSignal.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace
{

// Completes when the gate goes.
QCoro::Task<void> waitForStartEnd(QObject *gate)
{
    // A QCoro task runs as soon as it is called, up to its first suspension, so the wait has begun
    // before the caller gets the task back. Deleting the gate is what lets it finish.
    co_await NextSignal(gate, &QObject::destroyed);
}

struct PersonasShell : PersonaScreenFixture {
    // Declared in the derived struct, so it is destroyed before the fixture's own members.
    PersonasShellModel tab;
    void SetUp() override
    {
        // The base set-up has to come first, because the next line uses the provider. The model
        // gets a raw pointer and the fixture keeps ownership.
        PersonaScreenFixture::SetUp();
        tab.setSettingsProvider(provider.get());
    }
    // Reduces the tiles to their ids, in the order shown, so one comparison covers both which
    // prompts appear and how they are sorted.
    QStringList ids() const
    {
        QStringList out;
        for (const QVariant &e : tab.personas())
            out.append(e.toMap().value(QStringLiteral("id")).toString());
        return out;
    }
};

TEST(PersonasShellLayout, TilesAndPortraitFollowThePanes)
{
    // For a 300 wide pane the tile is 133 wide. Its height is a 9:16 picture plus 28: 133 * 16 / 9
    // + 28, about 264.4.
    const QSizeF tile = PersonasShellModel::tileSize(300);
    EXPECT_DOUBLE_EQ(tile.width(), 133);
    EXPECT_DOUBLE_EQ(tile.height(), 133 * 16.0 / 9.0 + 28);
    // Pane sizes of a 900 and a 1400 wide window, and a tall and a short one.
    const struct {
        // The expected widths show which limit wins. Height 600 gives (600 - 48) * 0.5625 = 310.5,
        // and at 1200 the picture height stops at 720, giving 405. At 300 the result would be
        // 141.75, so the minimum of 180 applies. In narrow panes 42 % of the width wins, even
        // below that minimum: 400 gives 168.
        double width, height, portrait;
    } cases[] = {{1080, 600, 552 * 0.5625},
                 {1080, 1200, 720 * 0.5625},
                 {1080, 300, 180},
                 {500, 800, 500 * 0.42},
                 {400, 800, 400 * 0.42}};
    for (const auto &c : cases)
        EXPECT_NEAR(PersonasShellModel::portraitWidth(c.width, c.height), c.portrait, 1e-9)
            << c.width << "x" << c.height;
}

TEST_F(PersonasShell, OnlyPersonasAreTilesInStoredOrder)
{
    // "b" counts as a persona through its colour and "a" through its speaker id. The built default
    // and "plain", which has just a name and content, are left out. "b" stays ahead of "a", so
    // sorting by id or name would fail here.
    store({BuiltinPersonaService::buildDefault(Timestamp::now()),
           SystemPrompt{.id = QStringLiteral("b"), .name = QStringLiteral("B"), .color = qint64(0xFF112233)},
           SystemPrompt{.id = QStringLiteral("plain"), .name = QStringLiteral("Plain"), .content = QStringLiteral("x")},
           SystemPrompt{.id = QStringLiteral("a"), .name = QStringLiteral("A"), .kokoroSpeakerId = 2}});
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    store({});
    EXPECT_TRUE(tab.personas().isEmpty());
}

TEST_F(PersonasShell, ColoursComeFromTheColourOrTheStoredPalette)
{
    const SystemPrompt coloured{.id = QStringLiteral("c"), .name = QStringLiteral("C"), .color = qint64(0xFFFF0000)};
    const QColor accent = PersonasShellModel::accentOf(coloured);
    EXPECT_EQ(accent.rgba(), 0xFFFF0000u);
    // Red blended 45 % toward #2B6CFF.
    const QColor second = PersonasShellModel::secondOf(coloured, accent);
    // Each channel moves 45 % of the way to the target: red drops from 1.0 to about 0.626, green
    // rises from 0 to about 0.191 and blue to 0.45. The tolerance of 0.01 leaves room for rounding
    // to 8 bits.
    EXPECT_NEAR(second.redF(), 1.0 + (0x2B / 255.0 - 1.0) * 0.45, 0.01);
    EXPECT_NEAR(second.greenF(), (0x6C / 255.0) * 0.45, 0.01);
    EXPECT_NEAR(second.blueF(), 0.45, 0.01);

    // Has no colour of its own, so both results must be the stored palette values unchanged,
    // without the blend used above.
    const SystemPrompt paletted{.id = QStringLiteral("p"),
                                .name = QStringLiteral("P"),
                                .avatarPath = QStringLiteral("images/x.png"),
                                .palettePrimary = qint64(0xFF00FF00),
                                .paletteSecondary = qint64(0xFF0000FF)};
    EXPECT_EQ(PersonasShellModel::accentOf(paletted).rgba(), 0xFF00FF00u);
    EXPECT_EQ(PersonasShellModel::secondOf(paletted, PersonasShellModel::accentOf(paletted)).rgba(), 0xFF0000FFu);
    // Neither: the theme's primary stands in (an invalid colour here).
    EXPECT_FALSE(PersonasShellModel::accentOf(SystemPrompt{.id = QStringLiteral("n"), .kokoroSpeakerId = 1}).isValid());
}

TEST_F(PersonasShell, TagsAreModelVoiceAndMemoryInThatOrder)
{
    SystemPrompt all{.id = QStringLiteral("t"),
                     .name = QStringLiteral("T"),
                     .defaultModelId = QStringLiteral("org/tiny"),
                     .kokoroSpeakerId = 4};
    // Set explicitly in both halves of the test, so the outcome doesn't depend on the field's
    // default.
    all.shareMemories = true;
    EXPECT_EQ(PersonasShellModel::tagsOf(all),
              (QStringList{QStringLiteral("org/tiny"), QStringLiteral("Voice"), QStringLiteral("Memory")}));
    SystemPrompt none{.id = QStringLiteral("n"), .name = QStringLiteral("N"), .color = qint64(0xFF000000)};
    none.shareMemories = false;
    EXPECT_TRUE(PersonasShellModel::tagsOf(none).isEmpty());
}

TEST_F(PersonasShell, TheDetailFollowsEditsAndADeletedPersonaLeavesThePlaceholder)
{
    SystemPrompt p{.id = QStringLiteral("p"), .name = QStringLiteral("Old"), .color = qint64(0xFF3366FF)};
    store({p});
    // Storing a persona doesn't select it; the detail stays empty until select() is called.
    EXPECT_TRUE(tab.detail().isEmpty());
    tab.select(p.id);
    EXPECT_EQ(tab.detail().value(QStringLiteral("prompt")), QStringLiteral("No system prompt yet."));
    // Created after the selection, so it counts just the signals that the edit below causes. At
    // least one is required; the exact number is left open.
    QSignalSpy changed(&tab, &PersonasShellModel::changed);
    provider->updateSavedSystemPrompt(p.copyWith({.name = QStringLiteral("New")}));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(tab.detail().value(QStringLiteral("name")), QStringLiteral("New"));
    // The selection goes by id, so it survives the rename.
    EXPECT_TRUE(tab.personas().first().toMap().value(QStringLiteral("selected")).toBool());
    provider->deleteSystemPrompt(p.id);
    EXPECT_TRUE(tab.detail().isEmpty());
}

// "Chat Now" spins while the start runs (a second press does nothing) and
// stops when it is over, also when no chat could be opened.
TEST_F(PersonasShell, ChatNowSpinsUntilTheStartIsOverAndPressesMeanwhileStartNothing)
{
    store({SystemPrompt{.id = QStringLiteral("p"), .name = QStringLiteral("P"), .color = qint64(0xFF3366FF)}});
    QObject server;
    QList<std::pair<QString, QString>> requests;
    // Each start ends when its gate goes.
    QList<QObject *> gates;
    // The handler captures the two lists by reference, records the request and returns a task that
    // stays pending until the test deletes the matching gate.
    PersonaChatRequests::instance().serveAsyncWith(&server, [&](const QString &id, const QString &message) {
        requests.append({id, message});
        gates.append(new QObject);
        return waitForStartEnd(gates.last());
    });
    EXPECT_FALSE(tab.chatNow()); // nothing selected
    tab.select(QStringLiteral("p"));
    EXPECT_TRUE(tab.chatNow());
    // The first start is still pending on its gate, so this press is refused and the request count
    // below stays at 1.
    EXPECT_FALSE(tab.chatNow());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(), std::make_pair(QStringLiteral("p"), QString()));
    EXPECT_TRUE(tab.busy());
    // The start ends without a chat (the server could not be reached, say): no endless spinner.
    delete gates.takeFirst();
    // The end of the start may reach the model through the event loop, so the test keeps
    // processing events for up to 2 seconds instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, 2000)) << "Chat Now spins for good";
    // A finished start must leave the model ready for another one with the same selection.
    EXPECT_TRUE(tab.chatNow());
    EXPECT_EQ(requests.size(), 2);
    delete gates.takeFirst();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, 2000));
    tab.shownAgain();
    EXPECT_FALSE(tab.busy());
}

} // namespace

// The group screens shown in windows of their own: the set-up with its cast,
// the provider-and-model picker over it with a live list from 127.0.0.1, and
// a running group chat with its replies. PARVEL_SCREENSHOT_DIR set: each is
// also saved there to be looked at.
#include "engine/ChatProviderFixture.h"
#include "l10n/AppLocalizations.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupChatSetupModel.h"
#include "screens/groupchat/GroupModelPickerModel.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "support/FakeHttpServer.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::ordered_json;

// Without the variable this returns at once, so ordinary runs pay no extra wait. With it, the
// folder must already exist, because saving an image creates no folders.
void saveGroupShot(QQuickView &view, const QString &name)
{
    const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Lets the window draw its latest state before it is grabbed.
    QTest::qWait(300);
    view.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Builds one server-sent event: the name line repeats the JSON's own "type", and the blank line
// ends the event. dump() escapes line breaks inside strings, so the payload stays on its single
// data line.
QByteArray groupLmsEvent(const json &event)
{
    return "event: " + QByteArray::fromStdString(event.value("type", std::string())) +
           "\ndata: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

// Points the settings at a local fake server that already answers the model list, so a test only
// adds the chat route if it sends messages. The tests hand `provider` and `settings` to the QML
// screens as plain QObject pointers.
class GroupScreensView : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        // The server has to listen before its address is read for the settings on the next line.
        ASSERT_TRUE(lms.listen());
        SettingsProviderTestPeer::record(settings).serverUrl = lms.baseUrlString();
        SettingsProviderTestPeer::record(settings).activeProviderKind = QStringLiteral("lmStudio");
        SettingsProviderTestPeer::record(settings).selectedModel = QStringLiteral("qwen/qwen3-8b");
        // nlohmann reads a braced list as an object only when every element is a pair starting
        // with a string. The three inner objects are not such pairs, so "models" becomes an array.
        // The last name is long on purpose, to show how the picker's row copes with it.
        const json list = {{"models",
                            {{{"key", "qwen/qwen3-8b"}, {"type", "llm"}, {"display_name", "Qwen3 8B"}},
                             {{"key", "google/gemma-3-12b"}, {"type", "llm"}, {"display_name", "Gemma 3 12B"}},
                             {{"key", "mistralai/mistral-small-3.2-24b-instruct-2506"},
                              {"type", "llm"},
                              {"display_name", "Mistral Small 3.2 24B Instruct 2506 with a rather long name"}}}}};
        lms.route("GET", QStringLiteral("/api/v1/models"),
                  FakeHttpServer::Response::json(QByteArray::fromStdString(list.dump())));
    }

    // Only joins the lines for a failure message; a test that cares about some warnings alone
    // filters them first.
    static QString ours(const QStringList &warnings) { return warnings.join(QLatin1Char('\n')); }

    // Declared before `settings` and therefore destroyed after it, so the server outlives the
    // settings that hold its address.
    FakeHttpServer lms;
    SettingsProvider settings;
};

TEST_F(GroupScreensView, TheSetupAndItsPickerShowWithoutWarnings)
{
    ShownQmlView shown(QStringLiteral("GroupChatSetupScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)}},
                       QSize(480, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *setup = shown.root->property("model").value<GroupChatSetupModel *>();
    ASSERT_NE(setup, nullptr);
    setup->addModel("lmStudio", "qwen/qwen3-8b", "");
    setup->addModel("lmStudio", "google/gemma-3-12b", "");
    setup->addModel("onDeviceGguf", "gemma-3-1b-it-q4", "");
    setup->setProperty("userName", QStringLiteral("Alex"));
    setup->setProperty("scene", QStringLiteral("We're coworkers brainstorming a product idea"));
    saveGroupShot(shown.view, QStringLiteral("group-setup"));

    auto *picker = shown.root->findChild<QObject *>(QStringLiteral("groupSetupModelPicker"));
    ASSERT_NE(picker, nullptr);
    // The arguments are wrapped in QVariant because that is the type QML gives to untyped function
    // parameters; the call is matched by signature, so bare strings would not find such a
    // function.
    QMetaObject::invokeMethod(picker, "openPicker", Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()),
                              Q_ARG(QVariant, QString()));
    auto *model = picker->property("model").value<GroupModelPickerModel *>();
    ASSERT_NE(model, nullptr);
    // Both conditions are needed: the popup can be open while the list is still on its way, and
    // the count below holds only once loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("opened").toBool() && !model->loading(); }, 10000));
    EXPECT_EQ(model->models().size(), 3);
    saveGroupShot(shown.view, QStringLiteral("group-model-picker"));
    // OK adds the chosen model to the cast.
    model->chooseModel(1);
    auto *ok = picker->findChild<QObject *>(QStringLiteral("groupPickerOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->property("enabled").toBool());
    // Invoking the signal by name emits it without a mouse event, so this step does not depend on
    // where the button lies.
    QMetaObject::invokeMethod(ok, "clicked");
    // Three members were added above and the picker adds a fourth. Index 1 of the served list is
    // Gemma, which the cast already holds at its own index 1, so the same model may take part
    // twice. The assertion also guards the at(3) reads below.
    ASSERT_EQ(setup->count(), 4);
    EXPECT_EQ(setup->cast().at(3).draft.modelId, QStringLiteral("google/gemma-3-12b"));
    EXPECT_EQ(setup->cast().at(3).draft.providerKind, QStringLiteral("lmStudio"));
    EXPECT_FALSE(picker->property("visible").toBool());
    EXPECT_TRUE(shown.warnings.isEmpty()) << ours(shown.warnings).toStdString();
}

TEST_F(GroupScreensView, ARunningGroupChatShowsEachSpeaker)
{
    // Counts the chat requests. The route captures it by reference, so the requests must come
    // while this test body is running.
    int turn = 0;
    lms.route("POST", "/api/v1/chat", [&turn](const FakeHttpServer::Request &) {
        const QStringList replies = {QStringLiteral("A shared shopping list that sorts itself by aisle."),
                                     QStringLiteral("[Ada], I like it, but the aisle data is the hard part.")};
        // Requests alternate between the two replies: the first sees 0 and takes the shopping
        // list, the second sees 1 and takes the answer to Ada. The increment happens here, so the
        // response ids below start at r1.
        const QString text = replies.value(turn++ % 2);
        // The shortest complete reply: a start, the whole text in one delta, and an end that
        // carries the response id.
        return FakeHttpServer::Response::stream(
            {groupLmsEvent(json{{"type", "chat.start"}, {"model_instance_id", "inst"}}),
             groupLmsEvent(json{{"type", "message.delta"}, {"content", text.toStdString()}}),
             groupLmsEvent(json{{"type", "chat.end"}, {"result", {{"response_id", "r" + std::to_string(turn)}}}})},
            0, "text/event-stream");
    });
    GroupChatParticipant ada;
    ada.id = QStringLiteral("a");
    ada.displayName = QStringLiteral("Ada");
    ada.modelId = QStringLiteral("qwen/qwen3-8b");
    ada.providerKind = QStringLiteral("lmStudio");
    ada.color = 0xFF2196F3;
    ada.order = 0;
    // Bo starts as a copy, so the provider kind and whatever else is not set again below is shared
    // with Ada.
    GroupChatParticipant bo = ada;
    bo.id = QStringLiteral("b");
    bo.displayName = QStringLiteral("Bo");
    bo.modelId = QStringLiteral("google/gemma-3-12b");
    bo.color = 0xFFE91E63;
    bo.order = 1;
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {ada, bo};
    chat.userName = QStringLiteral("Alex");
    // Chosen speakers: the ask bar with a chip per participant sits above the composer.
    chat.turnMode = QStringLiteral("manual");
    // Waits for the chat to exist, because the id read next is that of whichever conversation is
    // current.
    TestUtil::await(provider.groupChat().createGroupChat(chat));
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.sendMessage(QStringLiteral("@Ada @Bo any product ideas for busy parents?"),
                                         settings.settings(), nullptr, nullptr));
    // The text after << is evaluated only when the assertion fails, so error() is dereferenced
    // only when it holds a value.
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();

    // The screen is made after the exchange is over, so it has to build the speakers from the
    // conversation it is given and not from replies arriving while it is open.
    ShownQmlView shown(QStringLiteral("ChatScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)},
                        {QStringLiteral("conversationId"), id}},
                       QSize(480, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QTest::qWait(500);
    saveGroupShot(shown.view, QStringLiteral("group-running-chat"));
    auto *bar = shown.root->findChild<QQuickItem *>(QStringLiteral("groupAskBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The chat screen holds much more than the group parts, so only warnings that name the group
    // chat folder or the ask bar count here.
    const QStringList group = shown.warnings.filter(QRegularExpression(QStringLiteral("groupchat/|GroupAskBar")));
    EXPECT_TRUE(group.isEmpty()) << ours(group).toStdString();
}

} // namespace

namespace
{

// A small picture stored where the app keeps avatars; its stored (relative) path.
QString storeGroupAvatar(const QString &name, QColor colour)
{
    const QString folder = AppPaths::documentsDir() + QStringLiteral("/avatars");
    // Saving an image does not create its folder, so the folder is made first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(folder);
    // The folder stored pictures are found in, as the app's start-up records it.
    ImagePickerHelper::cacheDocsDir();
    // A new QImage holds uninitialised pixels until it is filled.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    // An ASSERT cannot be used here: it returns without a value, and this function must return a
    // path.
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name));
    return QStringLiteral("avatars/") + name;
}

// Every item under `root` (as drawn) with this name.
void collectNamed(QQuickItem *root, const QString &name, QList<QQuickItem *> &out)
{
    // Walks depth first, a parent before its children, following the visual tree, which also
    // reaches delegates that are not QObject children of the item shown around them. Hidden items
    // are included. Matches are appended to `out`, so a caller that polls has to clear it first.
    if (!root) return;
    if (root->objectName() == name) out.append(root);
    for (QQuickItem *child : root->childItems())
        collectNamed(child, name, out);
}

// Unlike collectNamed, this gives up on a branch as soon as an item is invisible and returns the
// first match. A null result therefore means either that no such item exists or that it is hidden,
// and a null root is accepted.
QQuickItem *shownNamed(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownNamed(child, name)) return found;
    return nullptr;
}

// The set-up's cast strip shows each member's picture, and its badge takes
// the member out.
TEST_F(GroupScreensView, TheCastStripShowsPicturesAndItsBadgesRemove)
{
    SystemPrompt ada;
    ada.id = QStringLiteral("persona-ada");
    ada.name = QStringLiteral("Ada");
    ada.content = QStringLiteral("You are Ada.");
    ada.avatarPath = storeGroupAvatar(QStringLiteral("ada.png"), QColor(30, 144, 255));
    ada.defaultModelId = QStringLiteral("qwen/qwen3-8b");
    ada.defaultProviderKind = QStringLiteral("lmStudio");
    ASSERT_TRUE(ada.isPersona());
    // Ada becomes the only saved prompt, which is why the list of personas to invite holds exactly
    // one once she has left the cast.
    SettingsProviderTestPeer::record(settings).savedSystemPrompts = QList<SystemPrompt>{ada};
    ShownQmlView shown(QStringLiteral("GroupChatSetupScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)}},
                       QSize(480, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *setup = shown.root->property("model").value<GroupChatSetupModel *>();
    ASSERT_NE(setup, nullptr);
    // Ada goes in first, so the first picture and the first badge collected below are hers.
    setup->addPersona(ada.id);
    setup->addModel("lmStudio", "google/gemma-3-12b", "");
    ASSERT_EQ(setup->count(), 2);
    QQuickItem *strip = nullptr;
    // The assignment is itself the condition: the wait ends once the strip is found, and `strip`
    // then holds it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (strip = shownNamed(shown.item(), QStringLiteral("groupCastStrip"))); }, 5000));
    QList<QQuickItem *> pictures;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Without the clear, a second look would find the same two pictures again, making
            // four, and the size would never be 2. The size is tested before the index, so an
            // empty list is not read.
            pictures.clear();
            collectNamed(strip, QStringLiteral("groupCastPicture"), pictures);
            return pictures.size() == 2 && pictures[0]->property("showsImage").toBool();
        },
        5000))
        << "Ada's picture is not shown";
    EXPECT_FALSE(pictures[1]->property("showsImage").toBool()) << "a bare model has no picture";
    saveGroupShot(shown.view, QStringLiteral("group-cast-strip"));

    // The first member's badge, clicked: Ada leaves the cast and can be invited again.
    QList<QQuickItem *> removes;
    collectNamed(strip, QStringLiteral("groupCastRemove"), removes);
    ASSERT_EQ(removes.size(), 2);
    QuickItems::click(shown.view, removes.first());
    // The click goes through the window, so the model's change is waited for and not expected at
    // once. Gemma then moves from index 1 to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup->count() == 1; }, 3000));
    EXPECT_EQ(setup->cast().at(0).draft.modelId, QStringLiteral("google/gemma-3-12b"));
    EXPECT_EQ(setup->personasList().size(), 1);
    EXPECT_TRUE(shown.warnings.isEmpty()) << ours(shown.warnings).toStdString();
}

} // namespace

namespace
{

// In a chat where the user picks who speaks, each chip shows its member's
// picture (else the first letter); the nudge's pulse ends with the chip at
// its own size.
TEST_F(GroupScreensView, AskChipsShowPicturesAndComeToRestAfterTheNudge)
{
    GroupChatParticipant ada;
    ada.id = QStringLiteral("a");
    ada.displayName = QStringLiteral("Ada");
    ada.modelId = QStringLiteral("qwen/qwen3-8b");
    ada.providerKind = QStringLiteral("lmStudio");
    ada.avatarPath = storeGroupAvatar(QStringLiteral("ada-chip.png"), QColor(255, 140, 0));
    ada.order = 0;
    GroupChatParticipant bo = ada;
    bo.id = QStringLiteral("b");
    bo.displayName = QStringLiteral("Bo");
    // Bo was copied from Ada, picture included; without the reset his chip would show her picture
    // and not his letter.
    bo.avatarPath.reset();
    bo.order = 1;
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {ada, bo};
    chat.turnMode = QStringLiteral("manual");
    TestUtil::await(provider.groupChat().createGroupChat(chat));
    const QString id = provider.currentConversationId();
    ShownQmlView shown(QStringLiteral("ChatScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)},
                        {QStringLiteral("conversationId"), id}},
                       QSize(480, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickItem *adaChip = nullptr;
    QQuickItem *boChip = nullptr;
    // Chips are found by participant id, not by name or position. The chat is in manual mode,
    // which is what puts the ask bar on the screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            adaChip = shownNamed(shown.item(), QStringLiteral("groupChip_a"));
            boChip = shownNamed(shown.item(), QStringLiteral("groupChip_b"));
            return adaChip && boChip;
        },
        5000));
    QList<QQuickItem *> pictures;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pictures.clear();
            collectNamed(adaChip, QStringLiteral("groupChipPicture"), pictures);
            return pictures.size() == 1 && pictures[0]->property("showsImage").toBool();
        },
        5000))
        << "Ada's chip shows no picture";
    // A picture item that exists but is hidden also passes, because shownNamed skips invisible
    // items. The letter checked next is the first of "Bo".
    EXPECT_EQ(shownNamed(boChip, QStringLiteral("groupChipPicture")), nullptr);
    EXPECT_NE(QuickItems::findShownWith(boChip, "text", QStringLiteral("B")), nullptr);

    // The nudge pulses the chips; once it is gone they stand still at their size.
    provider.groupChat().setNudgeDelayMs(10);
    // The delay was cut to 10 ms just before, as arming is what starts the countdown.
    provider.groupChat().armManualAskNudge(id);
    // The chips are made again when the nudge comes and goes: each is looked up afresh.
    const auto chipScale = [&] {
        QQuickItem *chip = shownNamed(shown.item(), QStringLiteral("groupChip_a"));
        // -1 stands for a chip that is not there at this moment. It is neither above 1.01 nor
        // equal to 1.0, so both waits below simply look again.
        return chip ? chip->scale() : -1.0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chipScale() > 1.01; }, 5000)) << "no pulse";
    // Pulsing, the chip glows and its border is drawn heavier; at rest neither.
    const auto chipPart = [&](const char *name) {
        QQuickItem *chip = shownNamed(shown.item(), QStringLiteral("groupChip_a"));
        return chip ? shownNamed(chip, QString::fromLatin1(name)) : nullptr;
    };
    QQuickItem *glow = chipPart("groupChipGlow");
    ASSERT_NE(glow, nullptr) << "the pulse casts no glow";
    // The strength moves with the pulse and is read at an arbitrary moment, so a range is checked
    // and not one value.
    EXPECT_GE(glow->property("strength").toDouble(), 0.18);
    EXPECT_LE(glow->property("strength").toDouble(), 0.46);
    ASSERT_NE(chipPart("groupChipPill"), nullptr);
    // `border` is a grouped property: it is read as an object first, and its width from that
    // object. The width is 1.4 during the pulse and 0.8 at rest.
    EXPECT_DOUBLE_EQ(chipPart("groupChipPill")->property("border").value<QObject *>()->property("width").toDouble(),
                     1.4);
    saveGroupShot(shown.view, QStringLiteral("group-ask-chips"));
    provider.groupChat().clearManualAskNudge();
    // A chip still swinging through 1.0 could also end this wait, so the scale is read once more
    // after a pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chipScale() == 1.0; }, 3000)) << "the chip keeps the pulse's size";
    QTest::qWait(100); // checks that the chip stays at rest, not that something happens
    EXPECT_DOUBLE_EQ(chipScale(), 1.0);
    EXPECT_EQ(chipPart("groupChipGlow"), nullptr) << "the glow stays after the nudge";
    // chipPart also gives null when the whole chip is gone. Finding the pill shows that the chip
    // is there, so the null glow above really means that it has stopped glowing.
    ASSERT_NE(chipPart("groupChipPill"), nullptr);
    EXPECT_DOUBLE_EQ(chipPart("groupChipPill")->property("border").value<QObject *>()->property("width").toDouble(),
                     0.8);
    const QStringList group = shown.warnings.filter(QRegularExpression(QStringLiteral("groupchat/|GroupAskBar")));
    EXPECT_TRUE(group.isEmpty()) << ours(group).toStdString();
}

} // namespace

namespace
{

// "More options" starts folded: its two switches show once its title is
// clicked, and a click on "Reply to you only" then sets it (and takes turns).
TEST_F(GroupScreensView, MoreOptionsOpensOnAClickToItsTwoSwitches)
{
    // The window is taller than in the other tests to leave room for the unfolded card, whose
    // switch is clicked by mouse.
    ShownQmlView shown(QStringLiteral("GroupChatSetupScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)}},
                       QSize(480, 1600));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *setup = shown.root->property("model").value<GroupChatSetupModel *>();
    ASSERT_NE(setup, nullptr);
    // The labels come from the app's own texts, so the test does not depend on their wording or
    // language.
    AppLocalizations &texts = AppLocalizations::instance();
    const QString replyToYou = texts.text(QStringLiteral("groupChatReplyToUserOnlyLabel"));
    const QString atOnce = texts.text(QStringLiteral("groupChatParallelEasy"));
    QQuickItem *header = nullptr;
    // Waiting for the header first gives the absence checks below their meaning: on a screen not
    // yet built, the two labels would be absent as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (header = shownNamed(shown.item(), QStringLiteral("groupMoreOptions"))) != nullptr; }, 5000));
    EXPECT_NE(QuickItems::findShownWith(header, "text", texts.text(QStringLiteral("groupChatMoreOptions"))), nullptr);
    EXPECT_EQ(QuickItems::findShownWith(shown.item(), "text", replyToYou), nullptr) << "open before it was asked to";
    EXPECT_EQ(QuickItems::findShownWith(shown.item(), "text", atOnce), nullptr);

    QuickItems::click(shown.view, header);
    QQuickItem *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (card = shownNamed(shown.item(), QStringLiteral("groupMoreOptionsCard"))) != nullptr; }, 5000))
        << "the click opened nothing";
    saveGroupShot(shown.view, QStringLiteral("group-setup-more-options"));
    QQuickItem *row = QuickItems::findShownWith(card, "title", replyToYou);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(QuickItems::findShownWith(card, "title", atOnce), nullptr);
    // The choice must start as off, or the click below would prove nothing.
    EXPECT_FALSE(setup->property("respondToUserOnly").toBool());
    QQuickItem *toggle = nullptr;
    // The switch has no name to look for, so it is recognised by its Qt class among the row's
    // direct children.
    for (QQuickItem *child : row->childItems())
        if (child->inherits("QQuickSwitch")) toggle = child;
    ASSERT_NE(toggle, nullptr);
    QuickItems::click(shown.view, toggle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return setup->property("respondToUserOnly").toBool(); }, 3000));

    // A second click folds it again; the choice stays.
    QuickItems::click(shown.view, header);
    // Folding may hide the card or destroy it; shownNamed returns null for both. The choice is
    // kept in the model, so it does not go with the card.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shownNamed(shown.item(), QStringLiteral("groupMoreOptionsCard")) == nullptr; }, 3000));
    EXPECT_TRUE(setup->property("respondToUserOnly").toBool());
    EXPECT_TRUE(shown.warnings.isEmpty()) << ours(shown.warnings).toStdString();
}

} // namespace

// The set-up screen's rules: the cast, the talk styles and their switches,
// validation against the configured back-ends, and Start creating the chat.
#include "screens/groupchat/GroupChatSetupModel.h"
#include "engine/ChatProviderFixture.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "support/SettingsProviderTestPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTest>

namespace
{

// Each test starts with one cloud provider, "router", one saved persona, "sage", and a fixed
// clock. With those known, the tests can compare exact names, error texts and participant ids. The
// model starts with an empty cast, and rows are added through its own calls.
class GroupChatSetupModelTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        CloudApiProvider router{.id = QStringLiteral("router"), .name = QStringLiteral("Router")};
        router.type = CloudApiType::openRouter;
        // The lambda captures router by value because it is called after SetUp has returned, when
        // a reference to the local would dangle.
        provider.setCloudProvidersSource([router] {
            ChatProvider::CloudProviders c;
            c.providers = {router};
            return c;
        });
        SystemPrompt sage;
        sage.id = QStringLiteral("sage");
        sage.name = QStringLiteral("Sage");
        sage.content = QStringLiteral("You are wise.");
        sage.defaultModelId = QStringLiteral("qwen/qwen3-8b");
        sage.defaultProviderKind = QStringLiteral("lmStudio");
        // This replaces the whole persona list, so sage is the only entry the persona picker can
        // offer.
        SettingsProviderTestPeer::record(settings).savedSystemPrompts = QList<SystemPrompt>{sage};
        model.setProperty("chatProvider", QVariant::fromValue(&provider));
        model.setProperty("settingsProvider", QVariant::fromValue(&settings));
        // The fixed time 1234 turns up again in the participant ids, such as p_1234_0.
        model.setClock([] { return qint64(1234); });
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto &c : model.cast())
            out.append(c.draft.displayName);
        return out;
    }

    // Declared before the model, so it is destroyed after the model that was given a pointer to
    // it.
    SettingsProvider settings;
    GroupChatSetupModel model;
};

TEST_F(GroupChatSetupModelTest, CastRulesAndTalkStyles)
{
    EXPECT_FALSE(model.canStart());
    EXPECT_EQ(model.talkStyle(), GroupChatSetupModel::takeTurns);
    // The name is the part after the last slash, so "org/family/model-a" gives "model-a". Nothing
    // follows the slash in "org/", so that row falls back to its one-based position, "Model 2".
    model.addModel("lmStudio", "org/family/model-a", "");
    model.addModel("lmStudio", "org/", "");
    model.addModel("cloud", "gpt", "router");
    EXPECT_EQ(names(), (QStringList{"model-a", "Model 2", "gpt"}));
    EXPECT_EQ(model.cast()[2].draft.color, 0xFFFF9800);
    EXPECT_EQ(model.countLine(), QStringLiteral("3/5"));
    EXPECT_TRUE(model.canStart());

    ASSERT_EQ(model.personasList().size(), 1);
    // A persona can be in the cast once: adding it empties the picker list, and its default
    // provider kind is copied to the row.
    model.addPersona("sage");
    EXPECT_TRUE(model.personasList().isEmpty());
    EXPECT_EQ(model.cast()[3].draft.personaId, QStringLiteral("sage"));
    EXPECT_EQ(model.cast()[3].draft.providerKind, QStringLiteral("lmStudio"));
    model.addModel("lmStudio", "m5", "");
    EXPECT_FALSE(model.canAdd());
    // Sage was the fourth row and m5 the fifth, so the cast is full and this add is ignored.
    model.addModel("lmStudio", "m6", "");
    EXPECT_EQ(model.count(), 5);
    // Row 3 is sage, and removing it puts the persona back in the picker.
    model.removeAt(3);
    EXPECT_EQ(model.personasList().size(), 1);
    // Moving the first row up or the last row down changes nothing; with four rows left, the last
    // index is 3.
    model.moveUp(0);
    model.moveDown(3);
    EXPECT_EQ(names(), (QStringList{"model-a", "Model 2", "gpt", "m5"}));
    model.moveUp(1);
    EXPECT_EQ(names(), (QStringList{"Model 2", "model-a", "gpt", "m5"}));

    model.setRespondToUserOnly(true);
    // This style switches respondToUserOnly off and then refuses to let it be switched on.
    model.applyTalkStyle(GroupChatSetupModel::talkWhenMentioned);
    EXPECT_FALSE(model.respondToUserOnly());
    model.setRespondToUserOnly(true);
    EXPECT_FALSE(model.respondToUserOnly());
    model.applyTalkStyle(GroupChatSetupModel::iChoose);
    // Under iChoose the switch is accepted, but it moves the style back to takeTurns.
    model.setRespondToUserOnly(true);
    EXPECT_EQ(model.talkStyle(), GroupChatSetupModel::takeTurns);
}

TEST_F(GroupChatSetupModelTest, ValidationNamesEachParticipantThatCannotStart)
{
    // Each row is a different case: an unknown provider id, a known provider without a model, LM
    // Studio without a model, an on-device model that is not there, and a valid row.
    model.addModel("cloud", "gpt", "deleted");
    model.addModel("cloud", "", "router");
    model.addModel("lmStudio", "", "");
    model.addModel("onDeviceGguf", "not-downloaded", "");
    model.addModel("lmStudio", "fine", "");
    // Errors are keyed by row index, and a valid row has no entry at all.
    const QHash<int, QString> errors = model.validate(std::nullopt);
    EXPECT_EQ(errors.value(0), QStringLiteral("gpt: pick a provider & model again."));
    EXPECT_EQ(errors.value(1), QStringLiteral("Model 2: pick a model from Router."));
    EXPECT_EQ(errors.value(2), QStringLiteral("Model 3: pick an LM Studio model."));
    EXPECT_EQ(errors.value(3), QStringLiteral("not-downloaded: on-device model is not downloaded."));
    EXPECT_FALSE(errors.contains(4));

    QSignalSpy notice(&model, &GroupChatSetupModel::notice);
    // A failed start resolves to false and sends one notice for all four bad rows, while each row
    // keeps its own message.
    EXPECT_FALSE(TestUtil::await(model.startAsync()));
    EXPECT_EQ(notice.count(), 1);
    EXPECT_EQ(model.participantsList()[0].toMap().value("error").toString(),
              QStringLiteral("gpt: pick a provider & model again."));
    // Fixing one row clears its message only.
    model.updateAt(0, {{"cloudProviderId", "router"}});
    EXPECT_TRUE(model.participantsList()[0].toMap().value("error").toString().isEmpty());
    EXPECT_FALSE(model.participantsList()[1].toMap().value("error").toString().isEmpty());
}

TEST_F(GroupChatSetupModelTest, StartCreatesTheChatWithItsSettingsInOrder)
{
    model.addModel("lmStudio", "a-model", "");
    model.addModel("cloud", "gpt", "router");
    model.applyTalkStyle(GroupChatSetupModel::talkWhenMentioned);
    // The name is stored trimmed, as "Sam". The scene is blank once trimmed, so no key is written
    // for it.
    model.setProperty("userName", QStringLiteral("  Sam "));
    model.setProperty("scene", QStringLiteral("   "));
    model.setProperty("parallelStreaming", true);
    QSignalSpy created(&model, &GroupChatSetupModel::created);
    EXPECT_TRUE(TestUtil::await(model.startAsync()));
    ASSERT_EQ(created.count(), 1);
    const QString id = created[0][0].toString();
    EXPECT_EQ(provider.currentConversationId(), id);
    ChatConversation stored;
    for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
        if (c.id == id) stored = c;
    // ordered_json keeps insertion order, so the key order can be checked; plain nlohmann::json
    // would sort the keys.
    const nlohmann::ordered_json &s = stored.settings.json();
    QStringList keys;
    for (auto it = s.begin(); it != s.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, (QStringList{"isGroupChat", "turnMode", "parallelStreaming", "autoLoadUnload", "respondToUserOnly",
                                 "autonomousMode", "memoryEnabled", "userName", "participants"}));
    // talkWhenMentioned has no turn mode of its own: it is stored as roundRobin with
    // autonomousMode on.
    EXPECT_EQ(s["turnMode"], "roundRobin");
    EXPECT_EQ(s["autonomousMode"], true);
    EXPECT_EQ(s["userName"], "Sam");
    EXPECT_EQ(stored.title, QStringLiteral("Group Chat"));
    const QList<GroupChatParticipant> cast = GroupChatParticipant::listFromJson(s["participants"]);
    ASSERT_EQ(cast.size(), 2);
    // An id is built from the clock and the row index, so two rows created at the same instant
    // still differ.
    EXPECT_EQ(cast[0].id, QStringLiteral("p_1234_0"));
    EXPECT_EQ(cast[1].id, QStringLiteral("p_1234_1"));
    EXPECT_EQ(cast[1].order, 1);
    EXPECT_EQ(cast[1].providerKind, QStringLiteral("cloud"));
    EXPECT_TRUE(provider.isGroupChat());
}

} // namespace

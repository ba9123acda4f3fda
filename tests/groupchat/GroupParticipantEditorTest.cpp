// The participant editor: every change reaches the set-up's row at once, and
// a running chat's participant comes back with its session kept or restarted.
#include "engine/ChatProviderFixture.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupChatSetupModel.h"
#include "screens/groupchat/GroupParticipantEditorModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

// Covers the two ways a participant is edited. openFor() ties the editor to a row of the set-up
// model and each setter writes through to that row's draft, while edit() works on a given
// participant and result() returns the changed one. In the second way the last response id, which
// continues a server-side session, survives only if the model and the prompt are unchanged. The
// later tests go through the real QML sheet and through a running group chat, where the result is
// stored with the conversation.
class GroupParticipantEditorTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        // The base class has to go first, because it prepares the provider that the set-up model
        // is given next.
        ChatProviderFixture::SetUp();
        setup.setProperty("chatProvider", QVariant::fromValue(&provider));
        setup.setProperty("settingsProvider", QVariant::fromValue(&settings));
        editor.setProperty("setupModel", QVariant::fromValue(&setup));
        editor.setProperty("settingsProvider", QVariant::fromValue(&settings));
    }

    // A participant in the middle of a chat: it has a response id to keep or lose and a voice to
    // clear, so a test can see which of them an edit touches.
    static GroupChatParticipant stored()
    {
        GroupChatParticipant p;
        p.id = QStringLiteral("p1");
        p.displayName = QStringLiteral("Ada");
        p.modelId = QStringLiteral("org/qwen3-8b");
        p.providerKind = QStringLiteral("lmStudio");
        p.lastResponseId = QStringLiteral("resp_1");
        p.elevenLabsVoiceId = QStringLiteral("el-1");
        p.color = 0xFF2196F3;
        return p;
    }

    // The order matters at destruction: the editor goes first, then the set-up model, then the
    // settings that both were given.
    SettingsProvider settings;
    GroupChatSetupModel setup;
    GroupParticipantEditorModel editor;
};

TEST_F(GroupParticipantEditorTest, ChangesReachTheSetupRowAtOnce)
{
    setup.addModel("lmStudio", "org/family/model-a", "");
    editor.openFor(0);
    // The name comes from the model id's last segment: "org/family/model-a" becomes "model-a".
    EXPECT_EQ(editor.displayName(), QStringLiteral("model-a"));
    editor.setColor(QColor::fromRgba(0xFF4CAF50));
    // The colour is compared as a 64-bit number because an opaque ARGB value such as 0xFF4CAF50
    // does not fit a signed 32-bit int.
    EXPECT_EQ(setup.cast().at(0).draft.color, qint64(0xFF4CAF50));
    editor.setEnableToolUse(true);
    EXPECT_TRUE(setup.cast().at(0).draft.enableToolUse);
    editor.chooseKokoroSpeaker(9);
    EXPECT_EQ(editor.kokoroSubtitle(), QStringLiteral("George (British)"));
    EXPECT_EQ(setup.cast().at(0).draft.kokoroSpeakerId, 9);
    // A blank prompt is the default one.
    editor.setPrompt(QStringLiteral("  "));
    EXPECT_FALSE(setup.cast().at(0).draft.systemPrompt.has_value());
    EXPECT_EQ(editor.promptSubtitle(), QStringLiteral("Default"));
    // The prompt is stored trimmed, so the spaces typed around it do not become part of the
    // participant's instructions.
    editor.setPrompt(QStringLiteral("  Be brief. "));
    EXPECT_EQ(setup.cast().at(0).draft.systemPrompt, QStringLiteral("Be brief."));
    // A cleared name field leaves the row its name.
    editor.setDisplayName(QString());
    EXPECT_EQ(setup.cast().at(0).draft.displayName, QStringLiteral("model-a"));
    editor.setDisplayName(QStringLiteral(" Bo "));
    EXPECT_EQ(setup.cast().at(0).draft.displayName, QStringLiteral("Bo"));
    // The arguments are kind, model and cloud provider id, in that order. The subtitle again
    // shortens the model to its last segment.
    editor.setProviderModel(QStringLiteral("ollama"), QStringLiteral("library/llama3.2"), QStringLiteral("o1"));
    EXPECT_EQ(editor.providerModelSubtitle(), QStringLiteral("ollama · llama3.2"));
    EXPECT_EQ(setup.cast().at(0).draft.cloudProviderId, QStringLiteral("o1"));
    // Without keys the cloud voice rows are not offered.
    EXPECT_FALSE(editor.showElevenLabs());
    EXPECT_FALSE(editor.showGrok());
    // The key is written straight into the settings record after the sheet was opened, and
    // showGrok() must see it without the editor being opened again.
    SettingsProviderTestPeer::record(settings).voiceGrokApiKey = QStringLiteral("xai");
    EXPECT_TRUE(editor.showGrok());
    ASSERT_EQ(editor.swatches().size(), 10);
}

TEST_F(GroupParticipantEditorTest, AResultKeepsItsSessionUnlessWhatAnswersChanged)
{
    // Each case is one edit and whether the session may go on. Looks, voice and tools leave it
    // alone; another model or other instructions end it, since the earlier answers came from
    // something else.
    struct Case {
        const char *what;
        std::function<void(GroupParticipantEditorModel &)> change;
        bool keepsSession;
    };
    const QList<Case> cases = {
        {"colour", [](auto &e) { e.setColor(QColor::fromRgba(0xFFF44336)); }, true},
        {"voice", [](auto &e) { e.chooseCloudVoice(QStringLiteral("elevenlabs"), QString()); }, true},
        {"tools", [](auto &e) { e.setEnableToolUse(true); }, true},
        {"blank name", [](auto &e) { e.setDisplayName(QStringLiteral("   ")); }, true},
        {"model",
         [](auto &e) { e.setProviderModel(QStringLiteral("lmStudio"), QStringLiteral("org/other"), QString()); },
         false},
        {"prompt", [](auto &e) { e.setPrompt(QStringLiteral("New rules")); }, false},
    };
    for (const Case &c : cases) {
        // A new editor for every case, so one edit cannot affect the session result of the next.
        GroupParticipantEditorModel running;
        running.setProperty("settingsProvider", QVariant::fromValue(&settings));
        running.edit(stored());
        c.change(running);
        const GroupChatParticipant out = running.result();
        EXPECT_EQ(out.lastResponseId.has_value(), c.keepsSession) << c.what;
        // The name holds in every case, including the one that sets it to spaces: a blank name
        // counts as no change.
        EXPECT_EQ(out.displayName, QStringLiteral("Ada")) << c.what;
        EXPECT_EQ(out.id, QStringLiteral("p1")) << c.what;
    }
    // The global row clears the voice on the returned participant.
    GroupParticipantEditorModel running;
    running.edit(stored());
    running.chooseCloudVoice(QStringLiteral("elevenlabs"), QString());
    // An empty voice id means the global voice. The stored "el-1" has to become absent, while the
    // colour beside it stays as it was.
    EXPECT_FALSE(running.result().elevenLabsVoiceId.has_value());
    EXPECT_EQ(running.result().color, qint64(0xFF2196F3));
}

} // namespace

#include "support/ShownQmlView.h"

#include <QTest>

namespace
{

TEST_F(GroupParticipantEditorTest, TheSheetOpensFromASetupRowWithoutWarnings)
{
    // Loads the whole set-up screen with the fixture's providers, so faulty bindings in the sheet
    // show up as warnings.
    ShownQmlView shown(QStringLiteral("GroupChatSetupScreen"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)},
                        {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)}},
                       QSize(900, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    // The screen creates its own set-up model, so the row is added to that one and not to the
    // fixture's.
    auto *screenModel = shown.root->property("model").value<GroupChatSetupModel *>();
    ASSERT_NE(screenModel, nullptr);
    screenModel->addModel("lmStudio", "org/family/model-a", "");
    auto *sheet = shown.root->findChild<QObject *>(QStringLiteral("groupParticipantEditorSheet"));
    ASSERT_NE(sheet, nullptr);
    // Opens the sheet through its QML function for row 0, then waits for "opened", which does not
    // have to be true as soon as the call returns.
    QMetaObject::invokeMethod(sheet, "openFor", Q_ARG(QVariant, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000));
    auto *sheetModel = sheet->property("model").value<GroupParticipantEditorModel *>();
    ASSERT_NE(sheetModel, nullptr);
    sheetModel->setColor(QColor::fromRgba(0xFF9C27B0));
    // Shows that the sheet's own editor model is tied to the screen's row, not to a copy.
    EXPECT_EQ(screenModel->cast().at(0).draft.color, qint64(0xFF9C27B0));
    // Lets the event loop run, so the changed colour can be drawn and late warnings can arrive
    // before the final check.
    QTest::qWait(200);
    const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
    // A picture is saved only if the environment variable names a directory; otherwise the test
    // writes no file.
    if (!dir.isEmpty()) shown.view.grabWindow().save(dir + QStringLiteral("/group-participant-editor.png"));
    QMetaObject::invokeMethod(sheet, "close");
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

#include "providers/chat/group/GroupChatEngine.h"
#include "screens/groupchat/GroupAskBarModel.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

namespace
{

TEST_F(GroupParticipantEditorTest, ALongPressEditStoresTheChatsParticipantList)
{
    // Both members start from the same stored record, response id included. After the edit, any
    // difference between their sessions can only come from what was done to Bo.
    GroupChatParticipant ada = stored();
    ada.order = 0;
    GroupChatParticipant bo = stored();
    bo.id = QStringLiteral("p2");
    bo.displayName = QStringLiteral("Bo");
    bo.order = 1;
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {ada, bo};
    // Manual turns keep the chat from needing a reply while the participants are being edited.
    chat.turnMode = QStringLiteral("manual");
    TestUtil::await(provider.groupChat().createGroupChat(chat));
    const QString id = provider.currentConversationId();

    GroupAskBarModel bar;
    bar.setChatProvider(&provider);
    bar.setProperty("settingsProvider", QVariant::fromValue(&settings));
    GroupParticipantEditorModel sheet;
    sheet.setProperty("settingsProvider", QVariant::fromValue(&settings));
    // An id that is not in the chat is refused, so the caller can tell that there is nothing to
    // edit.
    EXPECT_FALSE(bar.editParticipant(&sheet, QStringLiteral("nobody")));
    ASSERT_TRUE(bar.editParticipant(&sheet, QStringLiteral("p2")));
    EXPECT_EQ(sheet.displayName(), QStringLiteral("Bo"));
    sheet.setProviderModel(QStringLiteral("lmStudio"), QStringLiteral("org/other"), QString());
    // Hands the edited participant back to the chat. There is nothing to await here, so the test
    // polls the database until the new model shows up.
    bar.storeEdited(&sheet);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Reads the conversation back from the database, not from the provider, to prove the
            // change was saved. If the chat or "p2" is not found, the result is false and the wait
            // goes on until its time runs out.
            for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
                if (c.id == id)
                    for (const GroupChatParticipant &p : GroupChatParticipant::listFromJson(
                             c.settings.json().value("participants", nlohmann::ordered_json())))
                        if (p.id == u"p2") return p.modelId == u"org/other";
            return false;
        },
        5000));
    const QList<GroupChatParticipant> now = provider.groupChat().participants();
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now.at(0).lastResponseId, QStringLiteral("resp_1")); // the other member keeps its session
    // The model changed, so Bo's old response id is gone from the live list as well.
    EXPECT_FALSE(now.at(1).lastResponseId.has_value());
    EXPECT_EQ(now.at(1).modelId, QStringLiteral("org/other"));
}

} // namespace

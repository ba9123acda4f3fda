/*
 * Exercises the part of the persona editor that assigns an image workflow. A local fake server
 * supplies the workflow list, the editor merges it with the fixed entries and the stored choice,
 * and saving writes path and JSON back to the record. The chosen path also controls the JSON
 * field: a saved workflow disables it, while the global and built-in choices leave it open. The
 * cases run against a working server, a failing one, a closed port and no address. Tests store a
 * persona first and then open the editor, which reads the record by its id.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaEditorModel.h"
#include "services/imagegen/ComfyUIService.h"
#include "support/FakeComfyUi.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>

namespace
{

using json = nlohmann::ordered_json;

// Name and text are filled in because saving refuses a prompt without them; the two arguments are
// what the tests vary.
SystemPrompt persona(std::optional<QString> workflowPath, std::optional<QString> workflowJson)
{
    const Timestamp t = *Timestamp::fromIso8601(QStringLiteral("2024-01-01T00:00:00.000"));
    return SystemPrompt{
        .id = QStringLiteral("p1"),
        .name = QStringLiteral("Painter"),
        .content = QStringLiteral("You paint."),
        .createdAt = t,
        .updatedAt = t,
        .defaultModelId = QStringLiteral("m1"),
        .defaultProviderKind = QStringLiteral("lmStudio"),
        .comfyUiWorkflowPath = workflowPath,
        .comfyUiWorkflowJson = workflowJson,
    };
}

struct PersonaWorkflowCard : PersonaScreenFixture {
    // Declared before `editor`, so it is destroyed after it; the editor holds a pointer to this
    // service.
    ComfyUIService comfy;
    std::unique_ptr<PersonaEditorModel> editor;

    // Builds a new editor on each call and destroys the previous one, so a signal spy has to be
    // created again after it. The server address goes into the settings record first, and the id
    // is set last, once both services are in place. Leaving out `imageServer` clears the address.
    void open(const QString &id, const QString &imageServer = QString())
    {
        SettingsProviderTestPeer::record(*provider).imageGenServerUrl = imageServer;
        editor = std::make_unique<PersonaEditorModel>();
        editor->setComfyService(&comfy);
        editor->setSettingsProvider(provider.get());
        editor->setPromptId(id);
    }
    // The row labels in display order, so that a test checks both content and position.
    QStringList labels() const
    {
        QStringList out;
        for (const QVariant &row : editor->workflowChoices())
            out.append(row.toMap().value(QStringLiteral("label")).toString());
        return out;
    }
    bool save() { return TestUtil::await(editor->saveAwaited()); }
};

TEST_F(PersonaWorkflowCard, RefreshOffersTheServersWorkflowsAndKeepsAStoredOneNoLongerOffered)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    // The server knows the file by its path; the list shows it as `Beta`, without folder and
    // extension.
    server.userdata.insert(QStringLiteral("workflows/Beta.json"), "{}");
    store({persona(QStringLiteral("workflows/Gone.json"), std::nullopt)});
    open(QStringLiteral("p1"), server.baseUrl());

    QSignalSpy refreshing(editor.get(), &PersonaEditorModel::refreshingWorkflowsChanged);
    TestUtil::await(editor->refreshWorkflowsAwaited());
    EXPECT_FALSE(editor->refreshingWorkflows());
    // One change when the refresh starts and one when it ends.
    EXPECT_EQ(refreshing.count(), 2);
    // The three fixed entries come first, then what the server offers, then the stored path it no
    // longer offers. `Gone.json` is therefore the fifth row, index 4, and remains the current
    // choice instead of being reset to global.
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Use global workflow"),
                                     QStringLiteral("Parvel built-in (SD 1.5 / SDXL checkpoint)"),
                                     QStringLiteral("Parvel built-in (Z-Image Turbo)"), QStringLiteral("Beta"),
                                     QStringLiteral("workflows/Gone.json (currently unavailable)")}));
    EXPECT_EQ(editor->workflowIndex(), 4);
    EXPECT_FALSE(editor->workflowJsonEnabled());

    // The stored choice stays until another entry is picked; picking one stores its path.
    editor->chooseWorkflow(QStringLiteral("workflows/Beta.json"));
    // Once `Beta` is picked, the unavailable row has no reason to stay, so five rows become four.
    EXPECT_EQ(editor->workflowIndex(), 3);
    EXPECT_EQ(editor->workflowChoices().size(), 4);
    ASSERT_TRUE(save());
    EXPECT_EQ(stored(QStringLiteral("p1"))->comfyUiWorkflowPath, QStringLiteral("workflows/Beta.json"));
    // Looks at the written JSON as well as the parsed record, which covers the key name used in
    // storage.
    EXPECT_EQ(storedJson(QStringLiteral("p1")).value("comfyUiWorkflowPath", ""), "workflows/Beta.json");
}

TEST_F(PersonaWorkflowCard, RefreshErrorsAreSwallowedAndNeedAnAddress)
{
    store({persona(QStringLiteral("workflows/Gone.json"), std::nullopt)});

    // No image server: nothing runs.
    open(QStringLiteral("p1"));
    QSignalSpy idle(editor.get(), &PersonaEditorModel::refreshingWorkflowsChanged);
    TestUtil::await(editor->refreshWorkflowsAwaited());
    // No change signal at all shows that the refresh returned before it marked itself as running.
    EXPECT_EQ(idle.count(), 0);

    // A server that answers every request with an error; a second press while
    // the first refresh runs does nothing.
    FakeHttpServer failing;
    ASSERT_TRUE(failing.listen());
    open(QStringLiteral("p1"), failing.baseUrlString());
    QSignalSpy refreshing(editor.get(), &PersonaEditorModel::refreshingWorkflowsChanged);
    // Started but not awaited, so the refresh is still under way when the second one is requested.
    // The flag is already set when this call returns, and that is what turns the second press
    // away.
    auto first = editor->refreshWorkflowsAwaited();
    EXPECT_TRUE(editor->refreshingWorkflows());
    TestUtil::await(editor->refreshWorkflowsAwaited());
    TestUtil::await(std::move(first));
    EXPECT_FALSE(editor->refreshingWorkflows());
    // Two changes, not four, because the second press never toggled the flag.
    EXPECT_EQ(refreshing.count(), 2);
    const QStringList shown = labels();
    // A failed refresh still leaves the three fixed entries and the stored path. The size is
    // asserted first because `at(3)` needs four rows.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(1), QStringLiteral("Parvel built-in (SD 1.5 / SDXL checkpoint)"));
    EXPECT_EQ(shown.at(3), QStringLiteral("workflows/Gone.json (currently unavailable)"));

    // Closed port: the same.
    quint16 port = 0;
    {
        // The inner block makes the server go away at its end, which leaves a port number that was
        // just in use and has no listener of its own now.
        FakeHttpServer gone;
        ASSERT_TRUE(gone.listen());
        port = gone.baseUrl().port();
    }
    open(QStringLiteral("p1"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    TestUtil::await(editor->refreshWorkflowsAwaited());
    EXPECT_FALSE(editor->refreshingWorkflows());
    EXPECT_EQ(labels().size(), 4);
}

TEST_F(PersonaWorkflowCard, JsonFieldFollowsTheChosenWorkflowAndIsSavedAsTyped)
{
    // This marker is stored in the same field as a workflow path, yet it does not count as a saved
    // workflow, so the JSON field stays enabled.
    const QString builtin = QStringLiteral("__parvel_comfy_z_image_turbo__");
    struct Case {
        const char *name;
        std::optional<QString> path;
        QString typed;
        bool enabled;
        QString help;
        bool clear;
        std::optional<QString> storedJson;
    };
    // Text made up of spaces only is stored as none, but other text is kept exactly as typed. `
    // {"a":1} ` has seven characters plus a space at each end, which gives the 9 in the help text.
    // With a saved workflow selected the text is still stored although it is ignored, and no clear
    // button is offered.
    const Case cases[] = {
        {"global, nothing typed", std::nullopt, QString(), true,
         QStringLiteral(
             "Paste an API-format workflow. Supports %PROMPT%, %LORA%, %LORA_WEIGHT%, and other placeholders."),
         false, std::nullopt},
        {"only spaces store none", std::nullopt, QStringLiteral("   \n "), true,
         QStringLiteral(
             "Paste an API-format workflow. Supports %PROMPT%, %LORA%, %LORA_WEIGHT%, and other placeholders."),
         false, std::nullopt},
        {"built-in keeps the field, text untrimmed", builtin, QStringLiteral(" {\"a\":1} "), true,
         QStringLiteral("Using custom workflow (9 chars)"), true, QStringLiteral(" {\"a\":1} ")},
        {"saved workflow ignores but keeps the text", QStringLiteral("workflows/Beta.json"), QStringLiteral("{}"),
         false, QStringLiteral("Ignored while a saved workflow is selected"), false, QStringLiteral("{}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back a persona without path and JSON, so nothing carries over from the previous
        // case.
        store({persona(std::nullopt, std::nullopt)});
        open(QStringLiteral("p1"));
        EXPECT_EQ(editor->workflowIndex(), 0);
        // The global choice has its own value in the list but is saved as no path.
        editor->chooseWorkflow(c.path.value_or(PersonaEditorModel::globalWorkflowValue()));
        editor->setWorkflowJson(c.typed);
        EXPECT_EQ(editor->workflowJsonEnabled(), c.enabled);
        EXPECT_EQ(editor->workflowJsonHelp(), c.help);
        EXPECT_EQ(editor->showWorkflowJsonClear(), c.clear);
        ASSERT_TRUE(save());
        const SystemPrompt saved = *stored(QStringLiteral("p1"));
        EXPECT_EQ(saved.comfyUiWorkflowPath, c.path);
        EXPECT_EQ(saved.comfyUiWorkflowJson, c.storedJson);
    }

    // Back to global clears the path; the Clear button empties the JSON.
    store({persona(builtin, QStringLiteral("{}"))});
    open(QStringLiteral("p1"));
    editor->clearWorkflowJson();
    editor->clearWorkflowPath();
    ASSERT_TRUE(save());
    const json s = storedJson(QStringLiteral("p1"));
    // Either form counts as cleared, a key left out or one written as null; `contains` is asked
    // first because `at` throws on a missing key.
    for (const char *key : {"comfyUiWorkflowPath", "comfyUiWorkflowJson"})
        EXPECT_TRUE(!s.contains(key) || s.at(key).is_null()) << key;
}

TEST_F(PersonaWorkflowCard, FooterFollowsTheImageBackEnd)
{
    store({persona(std::nullopt, std::nullopt)});
    open(QStringLiteral("p1"));
    SettingsProviderTestPeer::record(*provider).imageGenProvider = QStringLiteral("a1111");
    EXPECT_EQ(editor->workflowFooter(),
              QStringLiteral("This assignment applies only when ComfyUI is the active image provider."));
    // The editor is not reopened after this change, so the footer has to read the provider each
    // time it is asked.
    SettingsProviderTestPeer::record(*provider).imageGenProvider = QStringLiteral("comfyui");
    EXPECT_TRUE(editor->workflowFooter().startsWith(QStringLiteral("Used when Image Generation provider is ComfyUI.")));
}

} // namespace

/*
 * Shows the persona screens in a real QML view and drives them through object names, invoked
 * methods and input events. Each test starts from prompts seeded into the settings record, opens a
 * screen, waits for its popups to finish their transitions and then checks properties, geometry or
 * the record. QML warnings gathered by the view are checked at the end, so a broken binding fails
 * a test even when the visible result looks right. Views made through the fixture are closed
 * explicitly while the provider they were given is still alive.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaEditorModel.h"
#include "screens/personas/PersonaGeneratorModel.h"
#include "services/personas/BuiltinPersonaService.h"
#include "support/FakeComfyUi.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"
#include "utils/PersonaPackCatalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWheelEvent>

#include <functional>

namespace
{

// PARVEL_SCREENSHOT_DIR set: the shown screens are also saved there to be looked at.
void maybeSaveShot(QQuickView &view, const QString &name)
{
    // Returns at once in an ordinary run, so the wait and the grab below cost nothing there. A
    // test may call this anywhere without depending on it.
    const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Gives transitions and pictures still loading time to settle before the window is grabbed.
    QTest::qWait(300);
    view.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Seeds nine prompts: the built-in default, seven pack personas and one plain prompt that has
// neither picture nor colour. The tests count on these ids and on which one is selected, so a
// change here reaches nearly all of them.
struct PersonaScreens : PersonaScreenFixture {
    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        QList<SystemPrompt> prompts{BuiltinPersonaService::buildDefault(Timestamp::now())};
        // Personas with the shipped pack pictures, copied as a pick would. Drawn
        // only for screenshots: a picture still loading when a view goes can
        // leave its texture behind in the offscreen scene graph.
        const bool pictures = !qEnvironmentVariableIsEmpty("PARVEL_SCREENSHOT_DIR");
        for (int i = 0; i < 7; ++i) {
            // Takes entries 0, 5, 10 and so on up to 30, so the catalog must hold at least 31.
            // Tests that open entry 0 or entry 5 rely on both being among them.
            const PersonaPackEntry &pack = PersonaPackCatalog::entries().at(i * 5);
            const QString stored = QStringLiteral("images/persona_pack_") + pack.id + QStringLiteral(".webp");
            QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
            // The prompt carries the picture path whether or not the file is copied, so an
            // ordinary run shows personas whose avatar file was not put in place.
            if (pictures)
                QFile::copy(QStringLiteral(":/") + pack.assetPath,
                            AppPaths::documentsDir() + QLatin1Char('/') + stored);
            prompts.append(SystemPrompt{.id = pack.id,
                                        .name = pack.name,
                                        .content = QStringLiteral("You are ") + pack.name,
                                        .avatarPath = stored,
                                        .color = qint64(0xFF3F51B5)});
        }
        prompts.append(SystemPrompt{.id = QStringLiteral("plain"),
                                    .name = QStringLiteral("Terse"),
                                    .content = QStringLiteral("Answer briefly.")});
        // Entry 5 was added in the second round of the loop (i = 1), so the selected id belongs to
        // a prompt in the list.
        store(prompts, PersonaPackCatalog::entries().at(5).id);
    }

    // The view tears itself down before its window (ShownQmlView), so the
    // pictures' textures are released while the scene graph still runs.
    static void close(std::unique_ptr<ShownQmlView> &shown)
    {
        shown.reset();
        // Runs the event loop after the view is gone, so that deletions deferred during teardown
        // happen now and not in the middle of the next test.
        QTest::qWait(20);
    }

    // Builds a view of the named QML type at the given size, handing over the extra properties.
    // The caller owns the view and should pass it to close() before the test ends.
    std::unique_ptr<ShownQmlView> show(const QString &type, QSize size, QVariantMap extra = {})
    {
        // The focus screen works on plain values passed to it later, so it gets no settings
        // provider.
        if (type != QLatin1String("AvatarFocusScreen"))
            extra.insert(QStringLiteral("settingsProvider"), QVariant::fromValue(provider.get()));
        auto shown = std::make_unique<ShownQmlView>(type, extra, size);
        // An EXPECT and not an ASSERT, because a fatal gtest assertion can only be used in a
        // function returning void. After a load error the view is still returned, and the caller's
        // own lookups then fail.
        EXPECT_TRUE(shown->error.isEmpty()) << shown->error.toStdString();
        return shown;
    }
};

// Opens the same screen once per width, with a new view each time, so no column count can carry
// over from the case before.
TEST_F(PersonaScreens, TheGridTakesItsColumnsFromTheWidth)
{
    // Available list widths; embedded on a wide window the side margins take 64.
    const std::pair<int, int> cases[] = {{536, 1}, {719, 2}, {720, 3}, {1100, 4}, {1400, 5}};
    for (const auto &[listWidth, columns] : cases) {
        // The window is made wider than the list by the margins: 719 becomes 783 and 720 becomes
        // 784. These two cases are one pixel apart and pin the exact step from two columns to
        // three.
        const int width = listWidth == 536 ? 568 : listWidth + 64; // 568: a narrow window, rows instead of portraits
        auto shown =
            show(QStringLiteral("SystemPromptsScreen"), QSize(width, 900), {{QStringLiteral("embedded"), true}});
        auto *grid = shown->root->findChild<QQuickItem *>(QStringLiteral("personaGrid"));
        ASSERT_TRUE(grid);
        // A wrong count does not stop the loop, so one run reports each width that fails. The
        // width is printed to tell the cases apart.
        EXPECT_EQ(grid->property("columns").toInt(), columns) << listWidth;
        maybeSaveShot(shown->view, QStringLiteral("list-%1").arg(listWidth));
        EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
        close(shown);
    }
}

// Closes the editor twice, first untouched and then with a changed name. Only the second close may
// bring up the question.
TEST_F(PersonaScreens, ClosingTheEditorAsksOnlyWhenSomethingChanged)
{
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(1100, 900));
    // A popup is a QObject but not a QQuickItem, so it has to be looked up by the wider type. Its
    // properties are then read by name.
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    auto *editor = popup->findChild<QObject *>(QStringLiteral("personaEditorModel"));
    ASSERT_TRUE(editor);
    auto *discard = shown->root->findChild<QObject *>(QStringLiteral("discardChangesDialog"));
    ASSERT_TRUE(discard);

    // The plain prompt: the editor as a dialog without a picture to load.
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("plain")));
    // "opened" turns true only when the enter transition is over, while "visible" is already true
    // at its start. Acting earlier would hit a popup that is still moving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    maybeSaveShot(shown->view, QStringLiteral("editor-dialog"));
    QMetaObject::invokeMethod(popup, "requestClose");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
    // Checked only after the editor has gone, when a question would already have had its chance to
    // appear.
    EXPECT_FALSE(discard->property("visible").toBool());

    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("plain")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    // Writing to the model stands in for typing in the name field. It is enough to make the editor
    // differ from the stored prompt.
    editor->setProperty("name", QStringLiteral("Renamed"));
    // Sent to the window as a real key press, so this covers the Escape handling as well, where
    // the first close called requestClose directly.
    QTest::keyClick(&shown->view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discard->property("visible").toBool(); }, 3000));
    // The editor must stay open behind the question, since the user may still decide to keep
    // editing.
    EXPECT_TRUE(popup->property("visible").toBool());
    // Discarding stores nothing.
    auto *discardButton = shown->root->findChild<QObject *>(QStringLiteral("discardChangesButton"));
    if (!discardButton) {
        for (QObject *o : discard->findChildren<QObject *>())
            if (o->objectName() == QLatin1String("discardChangesButton")) discardButton = o;
    }
    ASSERT_TRUE(discardButton);
    // Emits the button's signal directly, so the button's position and any running transition do
    // not matter.
    QMetaObject::invokeMethod(discardButton, "clicked");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
    // Reads the provider's record. "Terse" is the name given in SetUp, so finding it shows that
    // "Renamed" never got past the editor's model.
    EXPECT_EQ(stored(QStringLiteral("plain"))->name, QStringLiteral("Terse"));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// On a narrow window the editor is a full page: a persona with its picture,
// every section of persona mode laid out within the page's width, in order.
TEST_F(PersonaScreens, OnANarrowWindowTheEditorIsAFullPage)
{
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(568, 1000));
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    // The selected pack persona, which has an avatar path and a colour, unlike the plain prompt.
    const QString persona = PersonaPackCatalog::entries().at(5).id;
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, persona));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    EXPECT_FALSE(popup->property("wide").toBool());
    // Width and height must equal those of the window, which is what makes it a page and not a
    // dialog with space around it.
    EXPECT_EQ(popup->property("width").toReal(), 568);
    EXPECT_EQ(popup->property("height").toReal(), 1000);
    auto *flick = popup->findChild<QQuickItem *>(QStringLiteral("editorFlick"));
    ASSERT_TRUE(flick);
    // No section of the page reaches past its right edge.
    auto *content = flick->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(content);
    // Goes two levels down: the children of the flickable's content item are the forms, and their
    // children are the sections that get measured.
    for (QQuickItem *form : content->childItems())
        for (QQuickItem *section : form->childItems()) {
            // A hidden section may keep a size from an earlier layout or have none, so its box
            // says nothing about what is shown.
            if (!section->isVisible()) continue;
            // The box is mapped into the flickable's coordinates so that the margins and offsets
            // of the items between count too. Comparing widths alone would miss a section that is
            // narrow enough but pushed to the right.
            const QRectF box = section->mapRectToItem(flick, QRectF(0, 0, section->width(), section->height()));
            // Half a pixel is allowed for fractional layout positions.
            EXPECT_LE(box.right(), flick->width() + 0.5) << section->objectName().toStdString();
        }
    // The image seed comes last, after the workflow card.
    auto *card = popup->findChild<QQuickItem *>(QStringLiteral("comfyWorkflowCard"));
    auto *seed = popup->findChild<QQuickItem *>(QStringLiteral("personaSeedSection"));
    ASSERT_TRUE(card && seed);
    EXPECT_TRUE(seed->isVisible());
    // Item positions are only final once the layout has been polished, so a few frames pass before
    // they are compared.
    QTest::qWait(100);
    // The seed's top must be below the card's bottom, less one pixel of tolerance. With a card at
    // 500 that is 200 high, the seed has to start beyond 699.
    EXPECT_GT(seed->mapToItem(flick, QPointF()).y(), card->mapToItem(flick, QPointF()).y() + card->height() - 1);
    maybeSaveShot(shown->view, QStringLiteral("editor-page"));
    // Scrolls to the end: 1600 of content in a view of 1000 gives 600. A form shorter than the
    // view would give a negative offset, which is held at 0.
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
    maybeSaveShot(shown->view, QStringLiteral("editor-page-end"));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// Follows the choice of a voice from the provider list to the speaker list it makes available. The
// result is read from the editor's model, as nothing is saved here.
TEST_F(PersonaScreens, TheVoiceSectionOffersProvidersAndKokoroSpeakers)
{
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(900, 900));
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, PersonaPackCatalog::entries().at(5).id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    auto *row = popup->findChild<QQuickItem *>(QStringLiteral("voiceProviderRow"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    // The provider sheet: four entries, the cloud ones off without their keys.
    QMetaObject::invokeMethod(row, "clicked");
    QObject *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // More than one object may carry this name, so the sheet is picked by being open and
            // not by being found first.
            for (QObject *o : shown->root->findChildren<QObject *>(QStringLiteral("personaVoiceSheet")))
                if (o->property("opened").toBool()) sheet = o;
            return sheet != nullptr;
        },
        3000));
    const QVariantList rows = sheet->property("rows").toList();
    ASSERT_EQ(rows.size(), 4);
    // Only the third row is checked. The seeded settings set no key for it, so it must not be
    // selectable.
    EXPECT_FALSE(rows.at(2).toMap().value(QStringLiteral("enabled")).toBool());
    maybeSaveShot(shown->view, QStringLiteral("editor-voice-providers"));
    // Emits the sheet's own signal with the kind of choice and its value, as picking a row would.
    // The signal does not stand for closing, so the sheet is closed separately below.
    QMetaObject::invokeMethod(sheet, "chosen", Q_ARG(QString, QStringLiteral("provider")),
                              Q_ARG(QVariant, QStringLiteral("kokoro")));
    QMetaObject::invokeMethod(sheet, "close");
    auto *editor = popup->findChild<PersonaEditorModel *>(QStringLiteral("personaEditorModel"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->voiceProvider(), QStringLiteral("kokoro"));
    // The speaker sheet: the global entry and the eleven speakers.
    auto *speaker = popup->findChild<QQuickItem *>(QStringLiteral("kokoroSpeakerRow"));
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->isVisible(); }, 3000));
    // The same sheet object serves both lists. It has to be fully gone before the speaker row
    // opens it again, or the checks could meet the provider list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 3000));
    QMetaObject::invokeMethod(speaker, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    EXPECT_EQ(sheet->property("rows").toList().size(), 12);
    maybeSaveShot(shown->view, QStringLiteral("editor-voice-speakers"));
    QMetaObject::invokeMethod(sheet, "close");
    auto *flick = popup->findChild<QObject *>(QStringLiteral("editorFlick"));
    // Brings the end of the form into view for the picture below.
    flick->setProperty("contentY",
                       std::max(0.0, flick->property("contentHeight").toReal() - flick->property("height").toReal()));
    // Changed while the form is showing, so the bindings on the speed run and any warning they
    // raise is caught by the check below.
    editor->setKokoroSpeed(1.4);
    maybeSaveShot(shown->view, QStringLiteral("editor-voice-kokoro"));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// Gives a persona a workflow the server does not list, then opens it. The choice must stay visible
// and marked instead of silently turning into another one.
TEST_F(PersonaScreens, TheOpenedEditorReloadsTheWorkflowsAndShowsAStoredOneNoLongerOffered)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    // The server offers only Beta, so the persona's Gone.json below cannot be matched by anything
    // it lists.
    server.userdata.insert(QStringLiteral("workflows/Beta.json"), "{}");
    // A copy of the seeded list with one persona added, because store() replaces the list as a
    // whole. The dereference relies on SetUp having stored one.
    QList<SystemPrompt> prompts = *provider->settings().savedSystemPrompts;
    prompts.append(SystemPrompt{.id = QStringLiteral("painter"),
                                .name = QStringLiteral("Painter"),
                                .content = QStringLiteral("You paint."),
                                .color = qint64(0xFF3F51B5),
                                .comfyUiWorkflowPath = QStringLiteral("workflows/Gone.json")});
    store(prompts);
    // Set before the view is made, so the editor already has the server's address when it opens
    // and loads the workflows.
    SettingsProviderTestPeer::record(*provider).imageGenServerUrl = server.baseUrl();

    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(1100, 900));
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    auto *editor = popup->findChild<PersonaEditorModel *>(QStringLiteral("personaEditorModel"));
    ASSERT_TRUE(editor);
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("painter")));
    // An open editor does not mean the workflows have arrived. The next wait therefore asks for
    // both an ended refresh and the full count: an idle model alone could also be one that has not
    // begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    // Global, the two built-in workflows, the server's one, and the stored one marked.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !editor->refreshingWorkflows() && editor->workflowChoices().size() == 5; }, 5000));
    auto *choice = popup->findChild<QObject *>(QStringLiteral("comfyWorkflowChoice"));
    ASSERT_TRUE(choice);
    // The stored path itself is shown, so the user can see what the persona was set to even though
    // it cannot be picked from the server.
    EXPECT_EQ(choice->property("displayText").toString(),
              QStringLiteral("workflows/Gone.json (currently unavailable)"));
    // The card scrolled into view for the picture.
    auto *flick = popup->findChild<QObject *>(QStringLiteral("editorFlick"));
    auto *card = popup->findChild<QQuickItem *>(QStringLiteral("comfyWorkflowCard"));
    ASSERT_TRUE(flick && card);
    EXPECT_TRUE(card->isVisible());
    flick->setProperty("contentY", card->y());
    maybeSaveShot(shown->view, QStringLiteral("editor-workflow"));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// Hands the screen three values and reads them back through its done signal, without any settings
// involved.
TEST_F(PersonaScreens, TheFocusScreenShowsAndAnswers)
{
    auto shown = show(QStringLiteral("AvatarFocusScreen"), QSize(800, 900));
    // No picture: the placeholder shows and the values still come back.
    QMetaObject::invokeMethod(shown->root, "start", Q_ARG(QVariant, 0.0), Q_ARG(QVariant, -0.38), Q_ARG(QVariant, 5.0));
    maybeSaveShot(shown->view, QStringLiteral("focus"));
    // The signal is declared in QML and has no C++ member to point to, hence the string form. The
    // spy is attached after start, so it records only what the button causes.
    QSignalSpy done(shown->root, SIGNAL(done(double, double, double)));
    auto *button = shown->root->findChild<QObject *>(QStringLiteral("avatarFocusDone"));
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
    // One click must give exactly one answer. The first two values return as they were passed, 0.0
    // and -0.38, and only the third is altered, from 5.0 to 3.5.
    ASSERT_EQ(done.size(), 1);
    EXPECT_DOUBLE_EQ(done.at(0).at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(done.at(0).at(1).toDouble(), -0.38);
    EXPECT_DOUBLE_EQ(done.at(0).at(2).toDouble(), 3.5); // the initial zoom, clamped
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

} // namespace

namespace
{

// Opens the generator by clicking its card and presses generate with nothing typed. The dialog has
// to answer with a message of its own.
TEST_F(PersonaScreens, TheGeneratorOpensFromItsCardAndAsksForADescription)
{
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(1100, 900));
    auto *card = shown->root->findChild<QQuickItem *>(QStringLiteral("generatorCard"));
    ASSERT_TRUE(card);
    QObject *dialog = nullptr;
    // The dialog is recognised by its type. Qt adds a suffix to the class name of a QML type, so
    // only the beginning is compared, and the other two conditions leave out helper objects that
    // are not the popup itself.
    for (QObject *object : shown->root->findChildren<QObject *>())
        if (object->inherits("QQuickPopup") && object->property("settingsProvider").isValid() &&
            QString::fromLatin1(object->metaObject()->className()).startsWith(QLatin1String("PersonaGeneratorDialog")))
            dialog = object;
    ASSERT_TRUE(dialog);
    // A real mouse click, so the card must actually lie at this place and accept input. The point
    // is a little inside its top left corner, and a much smaller card would be missed.
    QTest::mouseClick(&shown->view, Qt::LeftButton, {}, card->mapToScene(QPointF(40, 30)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000));

    QObject *generate = nullptr;
    QObject *error = nullptr;
    // Both parts are taken from within the dialog, so objects elsewhere on the screen cannot be
    // mistaken for them.
    for (QObject *object : dialog->findChildren<QObject *>()) {
        if (object->objectName() == QLatin1String("generatorGenerate")) generate = object;
        if (object->objectName() == QLatin1String("generatorError")) error = object;
    }
    ASSERT_TRUE(generate && error);
    QMetaObject::invokeMethod(generate, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->property("visible").toBool(); }, 3000));
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Describe the kind of persona you want."));
    maybeSaveShot(shown->view, QStringLiteral("generator-dialog"));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

} // namespace

namespace
{

// The narrow list's rows: the selected one says "Active", a persona with a
// voice of its own says which, and the new prompt's templates carry icons.
TEST_F(PersonaScreens, RowsMarkTheActiveOneAndTheVoiceAndTemplatesShowIcons)
{
    const QString active = PersonaPackCatalog::entries().at(5).id;
    // A copy of the seeded persona. Changing it has no effect until it is handed back to the
    // provider below.
    SystemPrompt voiced = *stored(active);
    voiced.kokoroSpeakerId = 1;
    voiced.kokoroSpeed = 1.2;
    // Goes through the provider's own update and not store(), which would clear the selection this
    // test needs. It happens before the view is made, so the rows are built with the voice in
    // place.
    provider->updateSavedSystemPrompt(voiced);
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(568, 900));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !QuickItems::findAllShown(shown->item(), "promptActivePill").isEmpty(); }, 5000))
        << "no row says it is active";
    // Exactly one row is active, and it is the selected persona's.
    const QList<QQuickItem *> activePills = QuickItems::findAllShown(shown->item(), QStringLiteral("promptActivePill"));
    ASSERT_EQ(activePills.size(), 1);
    QQuickItem *row = activePills.first();
    // The pill does not know its persona, so the search climbs to the first ancestor with an
    // "entry" property, which is the row. Reaching the top without one leaves null, caught by the
    // next check.
    while (row && !row->property("entry").isValid())
        row = row->parentItem();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("entry").toMap().value(QStringLiteral("id")).toString(), active);
    const QList<QQuickItem *> voices = QuickItems::findAllShown(row, QStringLiteral("promptVoicePill"));
    ASSERT_EQ(voices.size(), 1);
    // The label joins the speaker's name with the speed: speaker 1 shows as Bella and 1.2 as
    // "1.2x".
    EXPECT_EQ(voices.first()->property("label").toString(), QStringLiteral("Bella · 1.2x"));
    // One pill inside the active row and one on the whole screen together prove that no other row
    // has any.
    EXPECT_EQ(QuickItems::findAllShown(shown->item(), QStringLiteral("promptVoicePill")).size(), 1)
        << "a persona without a voice shows a voice pill";

    // A new prompt: its six templates, each with its icon.
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    // An empty id opens the editor for a new prompt and not for a stored one.
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    QList<QQuickItem *> chips;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The search starts at the window's content item because an open popup is placed in
            // the window's overlay, outside the screen's own items. Assigning within the condition
            // keeps the chips that met the count.
            return (chips = QuickItems::findAllShown(shown->view.contentItem(), QStringLiteral("promptTemplateChip")))
                       .size() == 6;
        },
        3000));
    QStringList icons;
    for (QQuickItem *chip : chips)
        icons << chip->property("icon").toString();
    // Compared as a list, so the order of the templates is checked along with their icons.
    EXPECT_EQ(icons, (QStringList{"code", "edit_note", "short_text", "science", "school", "description"}));
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// The editor's own messages show on the editor, not under it; a reopened
// editor starts at the top of its form.
TEST_F(PersonaScreens, TheEditorsMessagesShowOnItAndItOpensAtTheTop)
{
    // A window only 700 high, so that the form is taller than its view and can be scrolled in the
    // second half.
    auto shown = show(QStringLiteral("SystemPromptsScreen"), QSize(1100, 700));
    auto *popup = shown->root->findChild<QObject *>(QStringLiteral("personaEditor"));
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    // Save with nothing filled in: the editor says what is missing, over itself.
    QQuickItem *save = QuickItems::findShown(shown->view.contentItem(), "editorSave");
    ASSERT_NE(save, nullptr);
    // Clicked through the window at the button's place, so the button has to be reachable and not
    // merely present.
    QuickItems::click(shown->view, save);
    QQuickItem *snack = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (snack = QuickItems::findShown(shown->view.contentItem(), "personaEditorSnack")); }, 3000))
        << "the validation message is not shown on the editor";
    QQuickItem *text = QuickItems::findShown(snack, "personaEditorSnackText");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->property("text").toString().isEmpty());
    // It lies within the editor, on top of its form.
    auto *editorItem = qvariant_cast<QQuickItem *>(popup->property("contentItem"));
    ASSERT_NE(editorItem, nullptr);
    // Both boxes are taken in scene coordinates, as the message and the form need not share a
    // parent. The message must lie wholly inside, so even a partial overhang fails.
    const QRectF box(snack->mapToScene(QPointF(0, 0)), snack->size());
    const QRectF editorBox(editorItem->mapToScene(QPointF(0, 0)), editorItem->size());
    EXPECT_TRUE(editorBox.contains(box)) << "the message lies outside the editor";
    // Closes directly without going through requestClose, so no question can get in between.
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));

    // Scrolled to the bottom, closed, opened for another: the form starts at its top.
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("plain")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    QQuickItem *flick = QuickItems::findShown(shown->view.contentItem(), "editorFlick");
    // This pointer is used again after the editor is closed and reopened, so the test relies on
    // the popup keeping its form alive between openings.
    ASSERT_NE(flick, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return flick->property("contentHeight").toReal() > flick->height() + 100; }, 3000));
    // Left at the end of its form.
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ASSERT_GT(flick->property("contentY").toReal(), 100);
    // Nothing was edited, so this closes without asking.
    QMetaObject::invokeMethod(popup, "requestClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
    QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, PersonaPackCatalog::entries().at(0).id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    QTest::qWait(100); // the form's first frames: it must stay at the top, not scroll
    EXPECT_DOUBLE_EQ(flick->property("contentY").toReal(), 0.0) << "the editor opens scrolled down";
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(QLatin1Char('\n')).toStdString();
    close(shown);
}

// The save-options dialog on a short window: its buttons stay in the window
// and the wheel scrolls the options above them.
TEST_F(PersonaScreens, TheSaveOptionsDialogKeepsItsButtonsInAShortWindow)
{
    // Declared before the view so that it is destroyed after it. The dialog holds a pointer to
    // this model until the view is gone.
    PersonaGeneratorModel generator;
    // The dialog is wrapped in a small item because it is tested without its screen. An id cannot
    // be reached from C++, so the alias exposes the dialog as a property of the root.
    ShownQmlView shown(QByteArray("import QtQuick\nimport Parvel.App\n"
                                  "Item { property alias dialog: d\n PersonaSaveOptionsDialog { id: d } }\n"),
                       QSize(500, 360));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *dialog = shown.root->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    // Set before opening, so the dialog's bindings have a model by the time it is shown.
    dialog->setProperty("generator", QVariant::fromValue(&generator));
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000));
    QQuickItem *window = shown.view.contentItem();
    for (const char *name : {"saveOptionsSave", "saveOptionsCancel"}) {
        QQuickItem *button = QuickItems::findShown(window, name);
        ASSERT_NE(button, nullptr) << name;
        // Scene coordinates equal window coordinates here, so the box can be held against the
        // window's height of 360 directly.
        const QRectF box(button->mapToScene(QPointF(0, 0)), button->size());
        EXPECT_LE(box.bottom(), 360) << name << " is below the window";
        EXPECT_GE(box.top(), 0) << name;
    }
    QQuickItem *scroll = QuickItems::findShown(window, "saveOptionsScroll");
    ASSERT_NE(scroll, nullptr);
    // The options have to be taller than their view. If they all fitted, the wheel would have
    // nothing to move and the check below could not succeed.
    ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height());
    // The middle of the options, since a wheel event goes to what lies under its position.
    const QPoint inside = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2)).toPoint();
    // The angle delta of -240 is two notches of 120 towards the user, which scrolls down. The
    // pixel delta is left empty, as with an ordinary mouse wheel.
    QWheelEvent wheel(inside, shown.view.mapToGlobal(inside), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine.
    QCoreApplication::sendEvent(&shown.view, &wheel);
    // A flickable may move over several frames after a wheel event, so the new position is waited
    // for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->property("contentY").toReal() > 0; }, 3000))
        << "the wheel does not scroll the options";
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

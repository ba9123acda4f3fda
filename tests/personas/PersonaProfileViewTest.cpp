// The profile, the desktop Personas tab and the sprite screens as a user sees
// them, each in a window of its own. PARVEL_SCREENSHOT_DIR set: each view is
// also saved there to be looked at.
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaChatRequests.h"
#include "support/ShownQmlView.h"

#include <QQuickWindow>

namespace
{

// Does nothing unless the directory variable is set, and returns before the wait, so an ordinary
// run loses no time. The directory has to exist already: a failed save is ignored and simply
// leaves no picture.
void saveProfileShot(QQuickView &view, const QString &name)
{
    const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Gives running transitions time to end before the window is captured.
    QTest::qWait(400);
    view.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Goes depth first and returns the first match in child order, testing an item before its
// children. A hidden item ends the search of its whole branch. Visible is meant in Qt's sense: an
// item that is transparent, or scrolled out of sight, still counts as shown.
QQuickItem *shownNamedUnder(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownNamedUnder(child, name)) return found;
    return nullptr;
}

// A shown item of the window with this name (popups live in its overlay).
QQuickItem *findShownNamed(QObject *root, const QString &name)
{
    // Only the window is taken from the given object, and the search then covers everything in it.
    // An object that is not an item, or not yet in a window, gives null just like a name that is
    // not found.
    auto *item = qobject_cast<QQuickItem *>(root);
    return item && item->window() ? shownNamedUnder(item->window()->contentItem(), name) : nullptr;
}

// Collects the matches in the order the tree is walked, parents before children. Unlike the single
// search it goes on below a match, so nested items of the same name are all returned.
QList<QQuickItem *> allShownNamed(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item || !item->isVisible()) return out;
    if (item->objectName() == name) out.append(item);
    for (QQuickItem *child : item->childItems())
        out += allShownNamed(child, name);
    return out;
}

// Stores three prompts that differ in what the screens react to. Mira has a picture, a colour, a
// model, a voice and six lines of text; Nova has only a colour and one line; Terse has just a name
// and text, and the Personas tab does not treat it as a persona. Tests that need other data call
// store() again, which replaces these.
struct PersonaViews : PersonaScreenFixture {
    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        QStringList lines;
        // Six lines are one more than the profile shows before it offers "Read more".
        for (int i = 1; i <= 6; ++i)
            lines.append(QStringLiteral("Line %1 of the persona's story.").arg(i));
        SystemPrompt mira{.id = QStringLiteral("mira"),
                          .name = QStringLiteral("Mira"),
                          .content = lines.join(QLatin1Char('\n')),
                          .avatarPath = picture(QStringLiteral("mira.png"), QColor(40, 200, 90)),
                          .color = qint64(0xFFE07A3F),
                          .defaultModelId = QStringLiteral("org/tiny-7b"),
                          .kokoroSpeakerId = 2};
        SystemPrompt plainFace{.id = QStringLiteral("nova"),
                               .name = QStringLiteral("Nova"),
                               .content = QStringLiteral("Short."),
                               .color = qint64(0xFF3F51B5)};
        // Switched off so that Nova has no tag at all in the Personas tab. Mira keeps the default
        // and gets the "Memory" tag.
        plainFace.shareMemories = false;
        store({mira, plainFace,
               SystemPrompt{.id = QStringLiteral("plain"),
                            .name = QStringLiteral("Terse"),
                            .content = QStringLiteral("Answer briefly.")}});
    }
    // Creates the named QML type in its own window with the given properties, adding the settings
    // provider to them. The view holds a raw pointer to that provider, so it has to be gone before
    // the fixture's teardown; a local variable of the test body is.
    std::unique_ptr<ShownQmlView> show(const QString &type, QSize size, QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("settingsProvider"), QVariant::fromValue(provider.get()));
        auto shown = std::make_unique<ShownQmlView>(type, extra, size);
        // A function that returns a value cannot use ASSERT, so a load error is recorded here and
        // the view is returned all the same.
        EXPECT_TRUE(shown->error.isEmpty()) << shown->error.toStdString();
        return shown;
    }
    // Belongs at the end of a test, since warnings keep being added for as long as the view is in
    // use.
    static void expectNoWarnings(const ShownQmlView &shown)
    {
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(PersonaViews, TheProfilePageShowsItsButtonsFactsAndReadMore)
{
    auto shown = show(QStringLiteral("PersonaProfileScreen"), QSize(480, 900),
                      {{QStringLiteral("personaId"), QStringLiteral("mira")}});
    QObject *root = shown->root;
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileSprites")));
    // The face button depends on the avatar: it is there for Mira and missing for Nova in a later
    // test.
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileFocus")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileEdit")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileComposer")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileStats")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("chip_voice")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("chip_model")));
    // Six lines are more than five: "Read more", and the whole text once expanded.
    QQuickItem *more = findShownNamed(root, QStringLiteral("profileReadMore"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->property("text").toString(), QStringLiteral("Read more"));
    // The avatar is the backdrop.
    QQuickItem *backdrop = findShownNamed(root, QStringLiteral("profileBackdrop"));
    ASSERT_TRUE(backdrop);
    // Pictures load on Qt's reader thread: under a full parallel test run that
    // takes seconds, so the wait is long (it ends as soon as the picture shows).
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop->property("showsPicture").toBool(); }, 30000));
    saveProfileShot(shown->view, QStringLiteral("profile-page"));
    const QImage shot = shown->view.grabWindow();
    // Green as the picture, under the scrim's light top.
    EXPECT_GT(QColor(shot.pixel(240, 300)).green(), 120) << "the avatar is drawn";

    // Blank text sends nothing; the composer stays open.
    QObject server;
    QList<QString> sent;
    // The handler writes into a local list, so it is good for this test only.
    PersonaChatRequests::instance().serveWith(&server,
                                              [&](const QString &, const QString &text) { sent.append(text); });
    QQuickItem *field = findShownNamed(root, QStringLiteral("profileComposerField"));
    ASSERT_TRUE(field);
    // The text is set and the field's accepted signal raised by name, which is what pressing Enter
    // does. The blank text has to come first, because after a chat has started the profile refuses
    // further messages.
    field->setProperty("text", QStringLiteral("   "));
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_TRUE(sent.isEmpty());
    field->setProperty("text", QStringLiteral("Good evening"));
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_EQ(sent, QList<QString>{QStringLiteral("Good evening")});
    expectNoWarnings(*shown);
}

// A large photo is decoded only as large as the page shows it, and covers the
// page centred across and a little above the middle.
TEST_F(PersonaViews, TheBackdropIsDecodedAtTheSizeItIsShown)
{
    // Left half red, right half blue: the place where the colours meet shows whether the picture
    // is centred.
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(220, 30, 30));
    for (int y = 0; y < photo.height(); ++y)
        for (int x = photo.width() / 2; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(30, 30, 220));
    // Avatar paths are stored relative to the documents directory, so the file is written there
    // and the persona only names "images/wide.png".
    QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
    ASSERT_TRUE(photo.save(AppPaths::documentsDir() + QStringLiteral("/images/wide.png")));
    store({SystemPrompt{.id = QStringLiteral("wide"),
                        .name = QStringLiteral("Wide"),
                        .content = QStringLiteral("Short."),
                        .avatarPath = QStringLiteral("images/wide.png"),
                        .color = qint64(0xFF3F51B5)}});
    auto shown = show(QStringLiteral("PersonaProfileScreen"), QSize(480, 900),
                      {{QStringLiteral("personaId"), QStringLiteral("wide")}});
    QQuickItem *backdrop = findShownNamed(shown->root, QStringLiteral("profileBackdrop"));
    ASSERT_TRUE(backdrop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop->property("showsPicture").toBool(); }, 30000));
    // The search starts at the backdrop, so that a picture of the same name elsewhere on the page
    // cannot be taken for it.
    QQuickItem *picture = shownNamedUnder(backdrop, QStringLiteral("personaPicture"));
    ASSERT_TRUE(picture);
    // Decoded sizes are in device pixels and layout sizes are not, hence the ratio.
    const qreal ratio = shown->view.effectiveDevicePixelRatio();
    // Covering 480 x 900: 900 high, 1350 wide; never the photo's 3000 x 2000.
    EXPECT_NEAR(picture->implicitHeight(), 900 * ratio, 1);
    // The photo is 3 to 2, so a height of 900 gives a width of 900 * 3 / 2 = 1350. The tolerance
    // is wider than for the height because a rounding error there grows by the same factor.
    EXPECT_NEAR(picture->implicitWidth(), 1350 * ratio, 2);
    QTest::qWait(100);
    const QImage shot = shown->view.grabWindow();
    // Of the 1350 covered units 480 are shown, so (1350 - 480) / 2 = 435 are cut off on either
    // side. The colours meet at 675 - 435 = 240, the middle of the page, which puts x = 100 in the
    // red half and x = 400 in the blue one.
    const QColor left = shot.pixelColor(int(100 * ratio), int(250 * ratio));
    const QColor right = shot.pixelColor(int(400 * ratio), int(250 * ratio));
    // Compares channels and not exact colours, since the scrim changes the shade but not which
    // channel is stronger.
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
    expectNoWarnings(*shown);
}

// The dialog's backdrop and the Personas tab's portraits have round corners:
// the picture is drawn there too, not only its frame (a cut that drew
// nothing left a black card and an empty portrait).
TEST_F(PersonaViews, APictureWithRoundCornersIsDrawn)
{
    QImage photo(400, 600, QImage::Format_RGB32);
    photo.fill(QColor(220, 30, 30));
    QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
    ASSERT_TRUE(photo.save(AppPaths::documentsDir() + QStringLiteral("/images/red.png")));
    store({SystemPrompt{.id = QStringLiteral("red"),
                        .name = QStringLiteral("Red"),
                        .content = QStringLiteral("Short."),
                        .avatarPath = QStringLiteral("images/red.png"),
                        .color = qint64(0xFF3F51B5)}});
    // One component to be shown with round corners. A null picture name means that the root object
    // itself is the picture and reports it through showsImage; otherwise the named item inside
    // reports it through showsPicture.
    struct Case {
        const char *type;
        QSize size;
        QVariantMap extra;
        const char *picture; // the rounded picture's object name
    };
    const QList<Case> cases = {
        {"PersonaProfileScreen",
         {440, 616},
         {{QStringLiteral("personaId"), QStringLiteral("red")}, {QStringLiteral("dialog"), true}},
         "profileBackdrop"},
        {"PersonaShellPortrait",
         {300, 500},
         {{QStringLiteral("source"),
           QUrl::fromLocalFile(AppPaths::documentsDir() + QStringLiteral("/images/red.png")).toString()},
          {QStringLiteral("cornerRadius"), 24}},
         nullptr},
    };
    for (const Case &c : cases) {
        // Names the component in a failure message, as both run through the same checks.
        SCOPED_TRACE(c.type);
        // The portrait is created directly, because show() would also hand it a settings provider.
        // It takes its picture from the source URL in its properties.
        auto shown = c.picture ? show(QString::fromLatin1(c.type), c.size, c.extra)
                               : std::make_unique<ShownQmlView>(QString::fromLatin1(c.type), c.extra, c.size);
        ASSERT_TRUE(shown->error.isEmpty()) << shown->error.toStdString();
        QQuickItem *picture = c.picture ? findShownNamed(shown->root, QString::fromLatin1(c.picture)) : nullptr;
        if (c.picture) {
            ASSERT_TRUE(picture);
            // This only says that the picture has been loaded. Whether it is really drawn is left
            // to the pixel check below.
            ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("showsPicture").toBool(); }, 30000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown->root->property("showsImage").toBool(); }, 30000));
        }
        const qreal ratio = shown->view.effectiveDevicePixelRatio();
        bool red = false;
        QColor middle;
        // The window is captured anew on each try, since the loaded picture may need another frame
        // to appear. The last colour seen is kept outside the lambda for the failure message.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage shot = shown->view.grabWindow();
                // Halfway across and a third of the way down, away from the rounded corners. For
                // the 440 x 616 dialog that is the point (220, 205), scaled to device pixels.
                middle = shot.pixelColor(int(c.size.width() / 2 * ratio), int(c.size.height() / 3 * ratio));
                // The photo's 220, 30, 30 passes with room for a scrim. Black fails the first test
                // and white the second, because its red is no stronger than its blue.
                red = middle.red() > 150 && middle.red() > middle.blue() + 60 && middle.green() < 120;
                return red;
            },
            5000))
            << "middle of the picture: " << middle.name().toStdString();
        saveProfileShot(shown->view, QStringLiteral("rounded-picture-") + QString::fromLatin1(c.type));
        expectNoWarnings(*shown);
    }
}

// Nova has no picture and a single line of text. The buttons that do not depend on an avatar have
// to stay.
TEST_F(PersonaViews, WithoutAnAvatarThereIsNoFaceButtonAndFiveLinesNeedNoReadMore)
{
    auto shown = show(QStringLiteral("PersonaProfileScreen"), QSize(480, 900),
                      {{QStringLiteral("personaId"), QStringLiteral("nova")}});
    EXPECT_FALSE(findShownNamed(shown->root, QStringLiteral("profileFocus")));
    EXPECT_TRUE(findShownNamed(shown->root, QStringLiteral("profileSprites")));
    EXPECT_TRUE(findShownNamed(shown->root, QStringLiteral("profileEdit")));
    EXPECT_FALSE(findShownNamed(shown->root, QStringLiteral("profileReadMore")));
    saveProfileShot(shown->view, QStringLiteral("profile-page-no-avatar"));
    expectNoWarnings(*shown);
}

TEST_F(PersonaViews, TheDialogFormHasEditAndChatOnly)
{
    auto shown = show(QStringLiteral("PersonaProfileScreen"), QSize(440, 616),
                      {{QStringLiteral("personaId"), QStringLiteral("mira")}, {QStringLiteral("dialog"), true}});
    QObject *root = shown->root;
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileSprites")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileDialogChat")));
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("profileDialogEdit")));
    // Each of these items belongs to the page form and is looked up by name, so the message tells
    // which one showed up in the dialog.
    for (const char *absent : {"profileFocus", "profileEdit", "profileComposer", "profileStats", "profileMeta"})
        EXPECT_FALSE(findShownNamed(root, QString::fromLatin1(absent))) << absent;
    QQuickItem *backdrop = findShownNamed(root, QStringLiteral("profileBackdrop"));
    ASSERT_TRUE(backdrop);
    // Pictures load on Qt's reader thread: under a full parallel test run that
    // takes seconds, so the wait is long (it ends as soon as the picture shows).
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop->property("showsPicture").toBool(); }, 30000));
    saveProfileShot(shown->view, QStringLiteral("profile-dialog"));
    // "Chat" starts the chat with "Hi".
    QObject server;
    QList<QString> sent;
    PersonaChatRequests::instance().serveWith(&server,
                                              [&](const QString &, const QString &text) { sent.append(text); });
    QMetaObject::invokeMethod(findShownNamed(root, QStringLiteral("profileDialogChat")), "clicked");
    // The dialog has no text field, so its button supplies the message itself.
    EXPECT_EQ(sent, QList<QString>{QStringLiteral("Hi")});
    expectNoWarnings(*shown);
}

TEST_F(PersonaViews, TheListOpensTheProfileAsACardOnWideWindowsAndAPageOnNarrowOnes)
{
    // The list's own cards keep their pictures cached past the window: none here.
    provider->updateSavedSystemPrompt(stored(QStringLiteral("mira"))->copyWith({.clearAvatar = true}));
    // The same steps on either side of the width at which the layout changes. Each round has a
    // view of its own, so the popup of the first cannot be found in the second.
    for (const auto &[size, dialog] : {std::pair{QSize(1100, 900), true}, std::pair{QSize(568, 900), false}}) {
        auto shown = show(QStringLiteral("SystemPromptsScreen"), size);
        // The profile is made when first asked for.
        EXPECT_FALSE(shown->root->findChild<QObject *>(QStringLiteral("personaProfilePopup")));
        // The row's or portrait's eye button asks for it.
        QQuickItem *eye = findShownNamed(shown->root, dialog ? QStringLiteral("portraitAction_profile")
                                                             : QStringLiteral("promptProfileButton"));
        ASSERT_TRUE(eye) << size.width();
        // Functions declared in QML take their arguments as QVariant, so the id is wrapped in one.
        QMetaObject::invokeMethod(shown->root, "openProfile", Q_ARG(QVariant, QStringLiteral("mira")));
        // A popup is not a visual item, so the walk over child items would not find it. findChild
        // follows QObject ownership instead.
        QObject *popup = shown->root->findChild<QObject *>(QStringLiteral("personaProfilePopup"));
        ASSERT_TRUE(popup);
        // The size is measured only after the opening has finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
        EXPECT_EQ(popup->property("dialogForm").toBool(), dialog);
        if (dialog) {
            EXPECT_LE(popup->property("width").toReal(), 440);
            // The card keeps a height of 1.4 times its width: at the full width of 440 that makes
            // 616, the size the dialog tests use.
            EXPECT_NEAR(popup->property("height").toReal() / popup->property("width").toReal(), 1.4, 0.01);
        } else {
            EXPECT_EQ(popup->property("width").toReal(), size.width());
        }
        EXPECT_TRUE(findShownNamed(shown->root,
                                   dialog ? QStringLiteral("profileDialogChat") : QStringLiteral("profileComposer")));
        saveProfileShot(shown->view, QStringLiteral("profile-from-list-%1").arg(size.width()));
        // Back (or close) leaves it.
        QMetaObject::invokeMethod(findShownNamed(shown->root, QStringLiteral("profileBack")), "clicked");
        // Closing is judged by the visible property, as the popup object itself may stay alive
        // after it has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
        expectNoWarnings(*shown);
    }
}

TEST_F(PersonaViews, ThePersonasTabShowsTheGalleryAndTheSelectedProfile)
{
    // Runs the tab in a narrow and a wide window; the tile width, the tags and the geometry below
    // must hold in both.
    for (const int width : {820, 1320}) {
        auto shown = show(QStringLiteral("PersonasShellContent"), QSize(width, 760));
        QObject *root = shown->root;
        EXPECT_TRUE(findShownNamed(root, QStringLiteral("personasPlaceholder")));
        QQuickItem *tile = findShownNamed(root, QStringLiteral("personaTile_mira"));
        ASSERT_TRUE(tile);
        EXPECT_DOUBLE_EQ(tile->width(), 133);
        // Terse has no tile, which shows that the gallery leaves out plain prompts.
        EXPECT_FALSE(findShownNamed(root, QStringLiteral("personaTile_plain")));
        saveProfileShot(shown->view, QStringLiteral("personas-tab-empty-%1").arg(width));
        // Selects through the tab's model, without a click on the tile; the detail pane must
        // follow the property alone.
        root->property("model").value<QObject *>()->setProperty("selectedId", QStringLiteral("mira"));
        QTest::qWait(50);
        EXPECT_FALSE(findShownNamed(root, QStringLiteral("personasPlaceholder")));
        QQuickItem *pane = findShownNamed(root, QStringLiteral("personaShellDetail"));
        ASSERT_TRUE(pane);
        QStringList tags;
        // The tags are collected in tree order, so the comparison also fixes their order. The
        // model tag shows the whole id, "org/" included.
        for (QQuickItem *tag : allShownNamed(shown->view.contentItem(), QStringLiteral("personaShellTag")))
            tags.append(tag->property("label").toString());
        EXPECT_EQ(tags,
                  (QStringList{QStringLiteral("org/tiny-7b"), QStringLiteral("Voice"), QStringLiteral("Memory")}));
        // The portrait and the text never overlap, and the button fits the pane.
        QQuickItem *portrait = findShownNamed(root, QStringLiteral("personaShellPortrait"));
        QQuickItem *chat = findShownNamed(root, QStringLiteral("personaShellChatNow"));
        ASSERT_TRUE(portrait && chat);
        // The two items have different parents, so their edges are compared in scene coordinates:
        // the button's left edge must lie to the right of the portrait's right edge.
        EXPECT_GT(chat->mapToScene(QPointF()).x(), portrait->mapToScene(QPointF(portrait->width(), 0)).x());
        // Half a unit of slack for fractional layout positions.
        EXPECT_LE(chat->mapToScene(QPointF(chat->width(), 0)).x(), width + 0.5);
        saveProfileShot(shown->view, QStringLiteral("personas-tab-%1").arg(width));
        // Another persona without tags: no "Skills & Tone".
        root->property("model").value<QObject *>()->setProperty("selectedId", QStringLiteral("nova"));
        // Gives the bindings a moment to follow the new selection. Nova has neither model nor
        // voice and does not share memories, so nothing is left to make a tag from.
        QTest::qWait(50);
        EXPECT_FALSE(findShownNamed(root, QStringLiteral("personaShellTags")));
        expectNoWarnings(*shown);
    }
}

// The selected persona's portrait shows the picture its tile already shows:
// a canvas that finds the picture loaded gets no word of it and must paint at once.
TEST_F(PersonaViews, TheSelectedPortraitDrawsThePictureItsTileAlreadyLoaded)
{
    auto shown = show(QStringLiteral("PersonasShellContent"), QSize(1320, 760));
    QObject *root = shown->root;
    QQuickItem *tile = findShownNamed(root, QStringLiteral("personaTile_mira"));
    ASSERT_TRUE(tile);
    const qreal ratio = shown->view.effectiveDevicePixelRatio();
    // Samples one point of the item, halfway across and a third down, and tells whether it has the
    // green of Mira's picture. The point is mapped to the scene and then scaled, because a
    // captured window is in device pixels. The persona's own colour cannot pass for the picture:
    // its green is only 122, below the 150 asked for.
    const auto greenAt = [&](QQuickItem *item) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 3));
        const QColor c = shown->view.grabWindow().pixelColor(int(at.x() * ratio), int(at.y() * ratio));
        return c.green() > 150 && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    // This wait sets up the case: once the tile shows the picture, it is known to be loaded before
    // the portrait is created.
    ASSERT_TRUE(QTest::qWaitFor([&] { return greenAt(tile); }, 30000)) << "the tile shows no picture";
    root->property("model").value<QObject *>()->setProperty("selectedId", QStringLiteral("mira"));
    QQuickItem *portrait = nullptr;
    // The portrait appears only after the selection, so the search is repeated until it is found,
    // and the pointer is kept for the check below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (portrait = findShownNamed(root, QStringLiteral("personaShellPortrait"))) != nullptr; }, 5000));
    // Shorter than the wait for the tile, as nothing has to be loaded any more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return greenAt(portrait); }, 5000)) << "the portrait shows no picture";
    expectNoWarnings(*shown);
}

TEST_F(PersonaViews, WithNoPersonasTheTabSaysSo)
{
    // Something is stored, but no persona: the tab has to tell the two apart and not merely look
    // for an empty list.
    store(
        {SystemPrompt{.id = QStringLiteral("plain"), .name = QStringLiteral("Terse"), .content = QStringLiteral("x")}});
    auto shown = show(QStringLiteral("PersonasShellContent"), QSize(1000, 700));
    QQuickItem *empty = findShownNamed(shown->root, QStringLiteral("personasEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No personas yet.\nTap + to create one."));
    // The detail side still shows its placeholder, since there is nothing that could be selected.
    EXPECT_TRUE(findShownNamed(shown->root, QStringLiteral("personasPlaceholder")));
    expectNoWarnings(*shown);
}

TEST_F(PersonaViews, TheSpriteGridAndTheGeneratorSheet)
{
    // Relative to the documents directory, like the avatar path. The same string goes into the
    // sprite map, so the file has to be saved under exactly this name.
    const QString joyPath = QStringLiteral("images/sprites/mira/joy_1.png");
    QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images/sprites/mira"));
    QImage joy(120, 160, QImage::Format_RGB32);
    joy.fill(QColor(250, 200, 60));
    joy.save(AppPaths::documentsDir() + QLatin1Char('/') + joyPath);
    SystemPrompt mira = *stored(QStringLiteral("mira"));
    // Builds on the stored persona, so its picture and other fields are kept and only the sprites
    // change.
    provider->updateSavedSystemPrompt(
        mira.copyWith({.expressionSprites = SystemPrompt::SpriteMap{{QStringLiteral("joy"), joyPath}}}));

    auto shown = show(QStringLiteral("PersonaSpritesScreen"), QSize(760, 900),
                      {{QStringLiteral("personaId"), QStringLiteral("mira")}});
    QObject *root = shown->root;
    EXPECT_TRUE(findShownNamed(root, QStringLiteral("spritesRemoveAll")));
    QQuickItem *first = findShownNamed(root, QStringLiteral("sprite_joy"));
    QQuickItem *second = findShownNamed(root, QStringLiteral("sprite_admiration"));
    ASSERT_TRUE(first && second);
    // Tiles are at most 120 wide; the half unit allows for fractional layout.
    EXPECT_LE(first->width(), 120.5);
    // "joy" has an image and "admiration" has none. By name "admiration" would come first, so this
    // shows that the filled tile is put in front.
    EXPECT_LT(first->mapToScene(QPointF()).x(), second->mapToScene(QPointF()).x());
    saveProfileShot(shown->view, QStringLiteral("sprites-grid"));

    QQuickItem *generate = findShownNamed(root, QStringLiteral("spritesGenerate"));
    ASSERT_TRUE(generate);
    QMetaObject::invokeMethod(generate, "clicked");
    // Looked up by ownership and not among the visible items, because the sheet is a popup. Its
    // opening is awaited before the button inside is searched for.
    QObject *sheet = root->findChild<QObject *>(QStringLiteral("spriteGeneratorSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    QQuickItem *start = findShownNamed(root, QStringLiteral("spriteStart"));
    ASSERT_TRUE(start);
    // Seven core expressions are missing.
    EXPECT_EQ(start->property("text").toString(), QStringLiteral("Generate 7 images"));
    saveProfileShot(shown->view, QStringLiteral("sprites-generator"));
    expectNoWarnings(*shown);
}

} // namespace

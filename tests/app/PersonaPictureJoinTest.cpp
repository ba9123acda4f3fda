// An imported character card's picture as the composed app shows it: the card
// is read and stored as the persona list's import does, and its picture is
// drawn in the Personas tab (tile and portrait), the chat header and the
// persona's profile, not the default face.
#include "ComposedApp.h"

#include "services/personas/CharacterCardImportService.h"
#include "utils/CharacterCard.h"

using namespace ComposedAppSupport;

namespace
{

class PersonaPictureJoin : public ComposedApp
{
protected:
    // A PNG card: a red picture carrying the card's JSON in its "chara" text.
    static QByteArray cardPng()
    {
        const nlohmann::ordered_json card{
            {kCharacterCardFormatField, "chara_card_v2"},
            {"data", {{"name", "Rosa"}, {"description", "A gardener."}, {"first_mes", "Hello there."}}}};
        QImage picture(96, 128, QImage::Format_ARGB32);
        picture.fill(QColor(200, 40, 40));
        picture.setText(QStringLiteral("chara"),
                        QString::fromLatin1(QByteArray::fromStdString(card.dump()).toBase64()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    QString importCard()
    {
        const CharacterCardImportResult result = CharacterCardImportService::importCards(
            {PickedFile{.name = QStringLiteral("rosa.png"), .bytes = cardPng()}}, QStringLiteral("User"));
        EXPECT_EQ(result.personas.size(), 1);
        if (result.personas.isEmpty()) return QString();
        const SystemPrompt persona = result.personas.first();
        EXPECT_TRUE(persona.avatarPath.has_value());
        settings()->addSystemPrompt(persona);
        return persona.id;
    }

    static bool drawsPicture(QQuickItem *item) { return item && item->property("showsImage").toBool(); }
};

TEST_F(PersonaPictureJoin, AnImportedCardsPictureIsDrawnInTheTabTheHeaderAndTheProfile)
{
    startApp({1280, 820});
    connectJan(true);
    const QString id = importCard();
    ASSERT_FALSE(id.isEmpty());
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);

    // The Personas tab: the tile and, once selected, the portrait.
    shell->switchTab(DesktopShellModel::Personas);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = shown(("personaTile_" + id).toUtf8().constData())); }, 20000));
    // The tab says what it holds, whole.
    QQuickItem *title = shown("personasTabTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Personas and System Prompts"));
    EXPECT_FALSE(title->property("truncated").toBool());
    QQuickItem *tileArt = findItem(tile, [](QQuickItem *i) { return i->property("showsImage").isValid(); });
    ASSERT_NE(tileArt, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawsPicture(tileArt); }, 5000)) << "the tile shows the default face";
    QuickItems::click(*view, tile);
    QQuickItem *portrait = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (portrait = shown("personaShellPortrait")) != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawsPicture(portrait); }, 5000)) << "the portrait shows the default face";
    screenshot(QStringLiteral("app-personas-tab-card-picture"));

    // "Chat Now": the chat's header carries the picture.
    QuickItems::click(*view, shown("personaShellChatNow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tab() == int(DesktopShellModel::Chats); }, 5000));
    QQuickItem *header = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (header = shown("headerPersonaAvatar")) != nullptr; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawsPicture(header); }, 5000)) << "the header shows the default face";

    // The profile behind the header's avatar: the picture as its backdrop.
    homeModel()->openPersona(id);
    QQuickItem *backdrop = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (backdrop = shown("profileBackdrop")) != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop->property("showsPicture").toBool(); }, 5000))
        << "the profile shows no picture";
    screenshot(QStringLiteral("app-persona-profile-card-picture"));
    QuickItems::click(*view, shown("profileBack"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("profileBackdrop") == nullptr; }, 5000));
}

} // namespace

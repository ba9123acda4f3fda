// The chat customisation dialog's view model: initial values from a stored map
// (wrong types read as the global look), saving only what changed over the
// chat's newest map, failed saves, and image paths kept inside the documents folder.
#include "ChatDialogFixture.h"

#include "providers/chat/ChatSettingsPatch.h"
#include "screens/chatsettings/ChatCustomizationDialogModel.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "services/storage/SqliteDatabase.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <functional>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Runs the dialog's model against a real stored chat: a test stores a settings map, opens the
// dialog on it, edits through the model, awaits saveAsync() and reads the map back from the store.
// The chat must be stored before openDialog(), since opening reads its values. Results are checked
// in the stored map, in the finished signal, which carries a success flag and a text, and in the
// view's image URLs.
class ChatCustomizationDialogTest : public ChatDialogFixture
{
protected:
    void SetUp() override
    {
        ChatDialogFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        ImagePickerHelper::cacheDocsDir();
    }
    void openDialog(ChatCustomizationDialogModel &model)
    {
        // Both providers are set by property name, as QML would set them, and must be there before
        // open().
        model.setProperty("chatProvider", QVariant::fromValue(&chat));
        model.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
        model.open();
    }
    // A small PNG outside the documents folder.
    QString imageOutsideDocuments(const QString &name)
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = outside.filePath(name);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QTemporaryDir outside;
};

// One row of the table below: the map stored before opening, what the dialog then shows, an edit,
// and the map expected after saving. shown and edit may be null, which skips that step.
struct CustomizationCase {
    const char *name;
    const char *stored;
    std::function<void(const ChatCustomizationState &)> shown;
    std::function<void(ChatCustomizationDialogModel &)> edit;
    const char *saved;
};

TEST_F(ChatCustomizationDialogTest, StoredMapShowsValuesAndSavesOnlyWhatChanged)
{
    AppSettings s = settings->settings();
    // Global values that differ from anything the chats store. A dimming of 22 in a case therefore
    // comes from the settings, and the global wallpaper path must not turn up as the chat's own.
    s.chatBackgroundOverlayOpacity = 22;
    s.chatBackgroundPath = QStringLiteral("images/global.png");
    TestUtil::await(settings->updateSettings(s));

    const QList<CustomizationCase> cases{
        {"empty map: the global look, nothing written", "{}",
         [](const ChatCustomizationState &st) {
             // Fails as soon as one of these holds a value; an optional tests true when it is set,
             // whatever is in it.
             EXPECT_FALSE(st.chatBackground || st.backgroundCleared || st.userAvatar || st.userBubbleColor ||
                          st.chatFontFamily);
             EXPECT_DOUBLE_EQ(st.overlayOpacity, 22.0);
         },
         nullptr, "{}"},
        {"full map", R"({"chatBackground":"images/bg.png","userAvatar":"images/u.png","assistantAvatar":"images/a.png",
             "userBubbleColor":4294901760,"userTextColor":4294967295,"assistantBubbleColor":4278190080,
             "assistantTextColor":4294198070,"chatFontFamily":"Manrope","backgroundOverlayOpacity":30})",
         [](const ChatCustomizationState &st) {
             EXPECT_EQ(st.chatBackground, QStringLiteral("images/bg.png"));
             // Colours are stored as ARGB in one unsigned number: 4294901760 is 0xFFFF0000, opaque
             // red. Such values are above the signed 32-bit maximum of 2147483647, so reading them
             // as int would lose them.
             EXPECT_EQ(st.userBubbleColor, 0xFFFF0000u);
             EXPECT_EQ(QColor::fromRgba(*st.userBubbleColor), QColor(255, 0, 0, 255));
             EXPECT_EQ(st.assistantTextColor, 4294198070u);
             EXPECT_EQ(st.chatFontFamily, QStringLiteral("Manrope"));
             EXPECT_DOUBLE_EQ(st.overlayOpacity, 30.0);
         },
         nullptr,
         R"({"chatBackground":"images/bg.png","userAvatar":"images/u.png","assistantAvatar":"images/a.png",
             "userBubbleColor":4294901760,"userTextColor":4294967295,"assistantBubbleColor":4278190080,
             "assistantTextColor":4294198070,"chatFontFamily":"Manrope","backgroundOverlayOpacity":30})"},
        {"empty wallpaper means none in this chat", R"({"chatBackground":""})",
         [](const ChatCustomizationState &st) { EXPECT_TRUE(st.backgroundCleared); },
         [](ChatCustomizationDialogModel &m) { m.useGlobalWallpaper(); }, "{}"},
        {"wrong types read as the global look and stay as they were",
         R"({"userBubbleColor":"red","backgroundOverlayOpacity":"dim","chatBackground":5,"chatFontFamily":false,
             "userAvatar":{"p":1},"assistantTextColor":99999999999})",
         [](const ChatCustomizationState &st) {
             // 99999999999 is a number but larger than 4294967295, the highest 32-bit value, so it
             // is no colour either.
             EXPECT_FALSE(st.userBubbleColor || st.assistantTextColor || st.chatBackground || st.backgroundCleared ||
                          st.chatFontFamily || st.userAvatar);
             // The text "dim" is no opacity, so the global 22 shows. The save still leaves "dim"
             // in the map, as the user moved nothing.
             EXPECT_DOUBLE_EQ(st.overlayOpacity, 22.0);
         },
         nullptr,
         R"({"userBubbleColor":"red","backgroundOverlayOpacity":"dim","chatBackground":5,"chatFontFamily":false,
             "userAvatar":{"p":1},"assistantTextColor":99999999999})"},
        {"unknown keys pass through; a picked colour and font are added, a reset colour removed",
         R"({"participants":[{"id":"x"}],"assistantBubbleColor":4278190080,"foo":1})", nullptr,
         [](ChatCustomizationDialogModel &m) {
             // Colours arrive as doubles, the number type of QML, which hold every 32-bit value
             // exactly.
             m.setColor(QStringLiteral("userBubble"), 4294198070.0);
             // Resetting takes the key out of the map instead of writing a default, so the chat
             // follows the global look again.
             m.resetColor(QStringLiteral("assistantBubble"));
             m.setFontFamily(QStringLiteral("Inter"));
         },
         R"({"participants":[{"id":"x"}],"foo":1,"userBubbleColor":4294198070,"chatFontFamily":"Inter"})"},
        {"system default font and moved dimming", R"({"chatFontFamily":"Inter"})", nullptr,
         [](ChatCustomizationDialogModel &m) {
             // An empty family stands for the system default and removes the stored "Inter".
             m.setFontFamily(QString());
             m.setOverlayOpacity(45);
         },
         R"({"backgroundOverlayOpacity":45.0})"},
    };
    int n = 0;
    for (const CustomizationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A chat of its own for each case (c1, c2, …), so no case reads what an earlier one saved.
        const QString id = QStringLiteral("c%1").arg(++n);
        storeChat(id, json::parse(c.stored));
        ChatCustomizationDialogModel model;
        openDialog(model);
        // Calling an empty std::function throws, hence the checks.
        if (c.shown) c.shown(model.state());
        if (c.edit) c.edit(model);
        ASSERT_TRUE(TestUtil::await(model.saveAsync()));
        // ordered_json also compares the order of keys, so the expected maps list kept keys first
        // and added ones after them.
        EXPECT_EQ(storedMap(id), json::parse(c.saved));
    }
}

TEST_F(ChatCustomizationDialogTest, SavesOverTheNewestMapOfItsOwnChat)
{
    storeChat(QStringLiteral("a"), json::parse(R"({"userTextColor":4278190080})"));
    ChatCustomizationDialogModel model;
    openDialog(model);
    // Clearing stores an empty path, meaning no wallpaper in this chat; removing the key would
    // bring the global one back.
    model.clearWallpaper();
    // The engine records a failed message meanwhile.
    TestUtil::await(chat.updateChatSettings(json::parse(R"({"userTextColor":4278190080,"failedMessageIds":["m1"]})")));
    QSignalSpy finished(&model, &ChatCustomizationDialogModel::finished);
    ASSERT_TRUE(TestUtil::await(model.saveAsync()));
    EXPECT_EQ(storedMap(QStringLiteral("a")),
              json::parse(R"({"userTextColor":4278190080,"failedMessageIds":["m1"],"chatBackground":""})"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("Chat customization saved"));
}

TEST_F(ChatCustomizationDialogTest, FailedWriteIsReportedAsFailed)
{
    storeChat(QStringLiteral("a"), json::object());
    ChatCustomizationDialogModel model;
    openDialog(model);
    // A pending change, so that the save has something to write.
    model.setColor(QStringLiteral("userText"), 4294967295.0);
    SqliteDatabase *sqlite = TestUtil::await(db.database());
    // Dropped behind the provider's back, so the write fails inside SQLite. The save has to turn
    // that into a false result and one finished signal, not an exception.
    sqlite->exec("DROP TABLE conversations");
    QSignalSpy finished(&model, &ChatCustomizationDialogModel::finished);
    EXPECT_FALSE(TestUtil::await(model.saveAsync()));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(),
              QStringLiteral("Chat customization could not be saved. Please try again."));
    // The open chat keeps what is stored, not the unsaved change.
    EXPECT_FALSE(chat.currentConversation()->settings.contains("userTextColor"));
}

TEST_F(ChatCustomizationDialogTest, ImagesShowOnlyFromInsideTheDocumentsFolder)
{
    const QString outsideFile = imageOutsideDocuments(QStringLiteral("face.png"));
    const std::string escaping =
        QStringLiteral("../%1").arg(QDir(AppPaths::documentsDir()).relativeFilePath(outsideFile)).toStdString();
    json stored = json::object();
    stored["userAvatar"] = outsideFile.toStdString(); // absolute, elsewhere
    stored["assistantAvatar"] = escaping;             // climbs out
    // Begins like a valid stored path, but images/.. is the documents folder itself and the second
    // .. its parent, so it ends up outside. Looking only at the "images/" prefix would let it
    // through.
    stored["chatBackground"] = "images/../../" + QFileInfo(outsideFile).fileName().toStdString();
    storeChat(QStringLiteral("a"), stored);
    ChatCustomizationDialogModel model;
    openDialog(model);
    // A path outside gives an empty URL, so nothing is loaded, and the dialog still opens.
    EXPECT_EQ(model.view().userAvatarUrl, QString());
    EXPECT_EQ(model.view().assistantAvatarUrl, QString());
    EXPECT_EQ(model.view().wallpaperUrl, QString());

    // A picked file is copied in and stored relative to the documents folder.
    ASSERT_TRUE(model.pickAvatar(QStringLiteral("user"), QUrl::fromLocalFile(outsideFile)));
    const QString picked = model.state().userAvatar.value_or(QString());
    EXPECT_TRUE(picked.startsWith(QStringLiteral("images/"))) << picked.toStdString();
    const QString url = model.view().userAvatarUrl;
    EXPECT_TRUE(QUrl(url).toLocalFile().startsWith(AppPaths::documentsDir())) << url.toStdString();
    // A file that is not an image is refused.
    QFile text(outside.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    // Closing writes out the buffered text, so the pick sees the full file.
    text.close();
    EXPECT_FALSE(model.pickWallpaper(QUrl::fromLocalFile(text.fileName())));
}

} // namespace

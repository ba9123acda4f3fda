/*
 * Checks how a chat's appearance is put together and how a transcript row finds its tool steps and
 * pictures. The look test saves real picture files under a temporary root, then resolves several
 * chat settings maps against one set of global settings, because a wallpaper path counts only when
 * its file is found. The row tests call their rules on plain values, with no screen or database
 * behind them.
 */
#include "screens/chat/ChatLook.h"
#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "screens/chat/ChatMessageRows.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::ordered_json;

TEST(ChatLook, TheChatsOwnLookComesBeforeTheGlobalOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The root has to move before the documents folder is asked for below, or the pictures would
    // be written outside the temporary folder.
    AppPaths::setRootForTesting(dir.path());
    ImagePickerHelper::cacheDocsDir();
    const QString images = AppPaths::documentsDir() + QStringLiteral("/images");
    ASSERT_TRUE(QDir().mkpath(images));
    for (const char *name : {"chat.png", "global.png", "me.png"}) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(images + QLatin1Char('/') + QString::fromLatin1(name)));
    }
    // canonicalFilePath() is empty for a file that does not exist, so these addresses can be built
    // only after the pictures are saved.
    const auto url = [&](const char *name) {
        return QUrl::fromLocalFile(QFileInfo(images + QLatin1Char('/') + QString::fromLatin1(name)).canonicalFilePath())
            .toString();
    };
    AppSettings global;
    global.chatBackgroundPath = QStringLiteral("images/global.png");
    global.chatBackgroundOverlayOpacity = 15;
    global.userAvatarPath = QStringLiteral("images/me.png");
    global.hideAvatars = false;

    struct Case {
        const char *name;
        json chat;
        QString background;
        double overlay;
        QString userBubble;
    };
    // A missing wallpaper key falls through to the global one, but a key that is present and
    // unusable does not: an empty, lost or outside path leaves no background at all. Dimming is a
    // percentage resolved apart from the wallpaper, 40 becoming 0.4. The colour is a 32-bit ARGB
    // value read as signed: -14983648 is 0xFF1B5E20.
    const Case cases[] = {
        {"nothing of its own", json::object(), url("global.png"), 0.15, QString()},
        {"its own wallpaper and dimming", json{{"chatBackground", "images/chat.png"}, {"backgroundOverlayOpacity", 40}},
         url("chat.png"), 0.4, QString()},
        {"the global wallpaper switched off", json{{"chatBackground", ""}}, QString(), 0.15, QString()},
        {"a wallpaper that is gone", json{{"chatBackground", "images/lost.png"}}, QString(), 0.15, QString()},
        {"a path out of the documents folder", json{{"chatBackground", "../../etc/passwd"}}, QString(), 0.15,
         QString()},
        {"a colour as a signed integer", json{{"userBubbleColor", -14983648}}, url("global.png"), 0.15,
         QStringLiteral("#ff1b5e20")},
        {"a colour of the wrong type", json{{"userBubbleColor", "green"}}, url("global.png"), 0.15, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap look = ChatLook::resolve(c.chat, global);
        EXPECT_EQ(look.value(QStringLiteral("background")).toString(), c.background);
        EXPECT_DOUBLE_EQ(look.value(QStringLiteral("overlayOpacity")).toDouble(), c.overlay);
        EXPECT_EQ(look.value(QStringLiteral("userBubbleColor")).toString(), c.userBubble);
        // No case sets an avatar, so the global one must come through whatever else the chat
        // changes.
        EXPECT_EQ(look.value(QStringLiteral("userAvatar")).toString(), url("me.png"));
        EXPECT_TRUE(look.value(QStringLiteral("avatarsBeside")).toBool());
    }
    // The persona's avatar comes before the chat's and the global one.
    const QVariantMap persona =
        ChatLook::resolve(json{{"assistantAvatar", "images/me.png"}}, global, QStringLiteral("images/chat.png"));
    EXPECT_EQ(persona.value(QStringLiteral("assistantAvatar")).toString(), url("chat.png"));
}

TEST(ChatMessageRowsTools, AReplyCollectsTheToolStepsRightBeforeIt)
{
    const auto m = [](const char *id, const char *role, const char *content) {
        return ChatMessage{
            .id = QString::fromLatin1(id), .content = QString::fromUtf8(content), .role = QString::fromLatin1(role)};
    };
    const QList<ChatMessage> messages{
        m("u1", "user", "search please"),
        m("t1", "assistant", "Tool call: web_search({})"),
        m("t2", "tool", "results"),
        m("s1", "system", "a note between"),
        m("t3", "assistant", "🔧 MCP call: find@docs"),
        m("t4", "mcp", "found"),
        m("a1", "assistant", "Here you go"),
        m("u2", "user", "thanks"),
        m("a2", "assistant", "You're welcome"),
    };
    // From index 6 the search steps over the system note at 3 without ending there, and the result
    // is in ascending order. From index 8 the user message at 7 stops it at once.
    EXPECT_EQ(ChatMessageRows::toolMessageIndexes(messages, 6), (QList<int>{1, 2, 4, 5}));
    EXPECT_TRUE(ChatMessageRows::toolMessageIndexes(messages, 8).isEmpty()) << "steps of an earlier turn";
    EXPECT_TRUE(ChatMessageRows::toolMessageIndexes(messages, 7).isEmpty()) << "a user message has none";
    EXPECT_TRUE(ChatMessageRows::toolMessageIndexes(messages, 2).isEmpty()) << "a step has none";
    EXPECT_TRUE(ChatMessageRows::toolMessageIndexes(messages, 0).isEmpty());
    // An index past the nine messages gives an empty list instead of reading out of range.
    EXPECT_TRUE(ChatMessageRows::toolMessageIndexes(messages, 99).isEmpty());
}

TEST(ChatMessageRowsTools, StoredPicturesBecomeAddressesAnImageLoads)
{
    const QString data = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    // A data address already holds the picture and passes through unchanged, while a path whose
    // file is missing gives an empty string.
    EXPECT_EQ(ChatMessageRows::imageAddress(data), data);
    EXPECT_EQ(ChatMessageRows::imageAddress(QStringLiteral("images/never-stored.png")), QString());
}

} // namespace

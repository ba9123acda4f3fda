// The on-device front's own rules: the message list of a turn, images for the
// engines (and where they may come from), the think tag of templates that open
// a think block themselves, and the attachment budget.
#include "services/composer/OnDeviceAttachments.h"
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/storage/AppPaths.h"
#include "utils/ChatTemplateThinking.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

using Turn = ChatMessageNormalizer::Turn;

ChatMessage frontMessage(const QString &id, const QString &role, const QString &content)
{
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    return m;
}

TEST(OnDeviceFrontTest, TheMessageListOfATurn)
{
    const QList<ChatMessage> history{
        frontMessage(QStringLiteral("a"), QStringLiteral("user"), QStringLiteral("Hi")),
        frontMessage(QStringLiteral("b"), QStringLiteral("system"), QStringLiteral("old")),
        frontMessage(QStringLiteral("c"), QStringLiteral("assistant"), QStringLiteral("Yo")),
        frontMessage(QStringLiteral("temp_d"), QStringLiteral("assistant"), QStringLiteral("partial")),
        frontMessage(QStringLiteral("e"), QStringLiteral("user"), QStringLiteral("Now"))};
    const QList<Turn> turns = OnDeviceLLMService::buildMessages(history, QStringLiteral("  Be brief.  "),
                                                                QStringLiteral("Now"), QStringLiteral(" Likes tea "));
    // One system text (prompt, blank line, memory); the stored system row and
    // the temporary reply never reach the model; the new message once, at the end.
    const QList<Turn> expected{{QStringLiteral("Be brief.\n\nLikes tea"), QStringLiteral("system")},
                               {QStringLiteral("Hi"), QStringLiteral("user")},
                               {QStringLiteral("Yo"), QStringLiteral("assistant")},
                               {QStringLiteral("Now"), QStringLiteral("user")}};
    EXPECT_EQ(turns, expected);

    // A history that ends with an answer keeps it.
    const QList<Turn> after = OnDeviceLLMService::buildMessages(
        {frontMessage(QStringLiteral("a"), QStringLiteral("user"), QStringLiteral("Hi")),
         frontMessage(QStringLiteral("c"), QStringLiteral("assistant"), QStringLiteral("Yo"))},
        std::nullopt, QStringLiteral("Next"), std::nullopt);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(1).content, QStringLiteral("Yo"));
}

TEST(OnDeviceFrontTest, ImageUrlsForLlamaCpp)
{
    const QString base64(80, QLatin1Char('A'));
    const struct {
        QString in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral(" data:image/png;base64,AAAA "), QStringLiteral("data:image/png;base64,AAAA")},
        {base64 + QStringLiteral("\n") + base64, QStringLiteral("data:image/jpeg;base64,") + base64 + base64},
        {QStringLiteral("/home/user/picture.png"), std::nullopt},
        {QStringLiteral("https://example.org/a.png"), std::nullopt},
        {QStringLiteral("QUJD"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OnDeviceLLMService::_normalizeDataUrl(c.in), c.out) << c.in.toStdString();

    const QList<Turn> messages{{QStringLiteral("sys"), QStringLiteral("system")},
                               {QStringLiteral("  What is this?  "), QStringLiteral("user")}};
    const QList<Turn> embedded = OnDeviceLLMService::_embedImagesInLastUserMessage(
        messages, {QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("/tmp/x.png")});
    EXPECT_EQ(embedded.last().content, QStringLiteral("<img src=\"data:image/png;base64,AAAA\">\n\nWhat is this?"));
    // Every image dropped: the message stays as it was.
    EXPECT_EQ(OnDeviceLLMService::_embedImagesInLastUserMessage(messages, {QStringLiteral("/tmp/x.png")}), messages);
}

TEST(OnDeviceFrontTest, LocalImagePathsAreReadOnlyInsideTheAppFolders)
{
    QTemporaryDir root, outside;
    AppPaths::setRootForTesting(root.path());
    const QString inside = QDir(AppPaths::documentsDir()).filePath(QStringLiteral("pic.png"));
    const QString secret = outside.filePath(QStringLiteral("secret.png"));
    for (const QString &path : {inside, secret}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG bytes");
    }
    // A link inside the app folder that points outside is refused too.
    const QString link = QDir(AppPaths::documentsDir()).filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(secret, link));

    EXPECT_EQ(OnDeviceLLMService::_decodeImageBytes(inside), QByteArray("\x89PNG bytes"));
    EXPECT_EQ(OnDeviceLLMService::_decodeImageBytes(QStringLiteral("file://") + inside), QByteArray("\x89PNG bytes"));
    EXPECT_FALSE(OnDeviceLLMService::_decodeImageBytes(secret));
    EXPECT_FALSE(OnDeviceLLMService::_decodeImageBytes(link));
    EXPECT_FALSE(OnDeviceLLMService::_decodeImageBytes(
        QDir(AppPaths::documentsDir()).filePath(QStringLiteral("../../") + QFileInfo(secret).fileName())));
    AppPaths::setRootForTesting(QString());
}

TEST(OnDeviceFrontTest, ThinkTagForTemplatesThatOpenTheBlock)
{
    // (pieces of the reply in order, the text sent after each)
    const struct {
        bool needsTag;
        QStringList wholes;
        QStringList sent;
        bool doneAtEnd;
    } cases[] = {
        // "<th" waits; once "<think>" completes no tag is added.
        {true, {QStringLiteral("<th"), QStringLiteral("<think>a")}, {QString(), QStringLiteral("<think>a")}, false},
        // The text stops matching: the tag goes first.
        {true, {QStringLiteral("<th"), QStringLiteral("<thx")}, {QString(), QStringLiteral("<think>\n<thx")}, false},
        // A reply that ends while still undecided gets the tag.
        {true, {QStringLiteral("<t")}, {QStringLiteral("<think>\n<t")}, true},
        {true, {QStringLiteral("  <think>x")}, {QStringLiteral("  <think>x")}, false},
        {false,
         {QStringLiteral("<th"), QStringLiteral("<think>")},
         {QStringLiteral("<th"), QStringLiteral("ink>")},
         false},
        // Text that did not grow sends nothing.
        {false, {QStringLiteral("ab"), QStringLiteral("ab")}, {QStringLiteral("ab"), QString()}, false},
    };
    for (const auto &c : cases) {
        OnDeviceFllamaEndpoint::Deltas deltas(c.needsTag);
        for (qsizetype i = 0; i < c.wholes.size(); ++i) {
            const bool done = c.doneAtEnd && i == c.wholes.size() - 1;
            EXPECT_EQ(deltas.next(c.wholes.at(i), done), c.sent.at(i)) << c.wholes.join(u'|').toStdString();
        }
    }
}

TEST(OnDeviceFrontTest, TemplateThinkingRules)
{
    const QString qwen = QStringLiteral(
        "{%- if enable_thinking is defined and enable_thinking is false %}{%- endif %}{%- if add_generation_prompt "
        "%}{{- '<|im_start|>assistant\\n<think>\\n' }}{%- endif %}");
    EXPECT_TRUE(ChatTemplateThinking::canDisableThinking(qwen));
    EXPECT_TRUE(ChatTemplateThinking::prefillsThink(qwen));
    EXPECT_TRUE(ChatTemplateThinking::withThinkingOff(qwen).startsWith(
        QStringLiteral("{%- set enable_thinking = false -%}\n{%- if")));
    // The tag before the last "add_generation_prompt" does not count.
    EXPECT_FALSE(ChatTemplateThinking::prefillsThink(
        QStringLiteral("'<think>\\n' {% if add_generation_prompt %}assistant{% endif %}")));
    EXPECT_FALSE(ChatTemplateThinking::canDisableThinking(QStringLiteral("{{ messages }}")));
}

TEST(OnDeviceFrontTest, AttachedFileTextWithinTheBudget)
{
    EXPECT_EQ(OnDeviceAttachments::attachmentCharBudget(), 14746);
    FileAttachment a;
    a.fileName = QStringLiteral("a.txt");
    a.extractedText = QStringLiteral("  0123456789  ");
    FileAttachment scanned;
    scanned.fileName = QStringLiteral("scan.pdf");
    FileAttachment late;
    late.fileName = QStringLiteral("late.txt");
    late.extractedText = QStringLiteral("x");

    EXPECT_EQ(OnDeviceAttachments::withFileText(QStringLiteral(" hi "), std::nullopt, 10), QStringLiteral(" hi "));
    EXPECT_EQ(OnDeviceAttachments::withFileText(QStringLiteral(" hi "), QList<FileAttachment>{a, scanned}, 100),
              QStringLiteral("hi\n\nAttached file: a.txt\n---\n0123456789\n---\n\nAttached file: scan.pdf\n---\n(No "
                             "extractable text — this may be a scanned or image-only PDF.)\n---"));
    // A file without text takes nothing from the budget: the file after it still fits whole.
    EXPECT_EQ(OnDeviceAttachments::withFileText(QString(), QList<FileAttachment>{scanned, a}, 10),
              QStringLiteral("Attached file: scan.pdf\n---\n(No extractable text — this may be a scanned or image-only "
                             "PDF.)\n---\n\nAttached file: a.txt\n---\n0123456789\n---"));
    EXPECT_EQ(OnDeviceAttachments::withFileText(QString(), QList<FileAttachment>{a, late}, 4),
              QStringLiteral("Attached file: a.txt\n---\n0123\n\n[…truncated 6 characters to fit the on-device context "
                             "window…]\n---\n\n\n[Additional attached files were omitted — context limit reached.]"));
}

} // namespace

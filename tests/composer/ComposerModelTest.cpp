/*
 * Drives a ComposerModel over the fixture's settings and chat provider and checks what it stages,
 * sends, refuses and tells the user. Staging files and reading images run asynchronously, so the
 * tests act, let the event loop run until the model is idle, and then look at its lists, its
 * notice and the signals caught by a spy. Settings are written through the provider and awaited,
 * because the model takes its key mode, vision support and context size from them. Later tests go
 * past the model itself: the QML layouts, the removal of attachment copies from disk, the
 * controller that forwards text, and the per-chat tool switches.
 */
#include "widgets/composer/ComposerModel.h"
#include "chatscreen/ChatScreenFixture.h"
#include "composer/ComposerTestFiles.h"
#include "providers/chat/ChatProvider.h"
#include "screens/chat/ChatToolSwitches.h"
#include "services/composer/FilePickerHelper.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "support/QmlTestHarness.h"
#include "support/SettingsProviderTestPeer.h"
#include "widgets/composer/MessageInputController.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace
{

// The composer gets plain pointers to the fixture's settings and chat, so it is built after the
// base set-up and destroyed before the base tear-down.
class ComposerModelTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        // A fatal assertion in the base set-up only returns from that function. Without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(files.isValid());
        composer = std::make_unique<ComposerModel>();
        composer->setSettingsProvider(settings.get());
        composer->setChatProvider(&chat);
        // Records each message the composer hands over: argument 0 is the text, 1 the image data
        // URLs, 2 the file attachments.
        sent = std::make_unique<QSignalSpy>(composer.get(), &ComposerModel::messageReady);
    }
    void TearDown() override
    {
        // Work still running would outlive the objects it reports to, so tear-down waits for it.
        // EXPECT rather than ASSERT lets the clean-up below run even when the wait times out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !composer->attaching() && !composer->preparing(); }, 20000));
        // The spy goes first because it watches the composer, then the composer, because it still
        // points at the settings and chat that the base tear-down ends.
        sent.reset();
        composer.reset();
        ChatScreenFixture::TearDown();
    }

    // Makes a single server model the whole list of available models. Its type alone carries the
    // difference: "vlm" reads pictures, "llm" does not.
    void useModel(bool vision)
    {
        LMStudioModel model;
        model.id = QStringLiteral("test-model");
        model.type = vision ? QStringLiteral("vlm") : QStringLiteral("llm");
        SettingsProviderTestPeer::availableModels(*settings) = {model};
        // The test peer writes straight into the provider's list, so the listeners have to be told
        // by hand.
        settings->notifyListeners();
    }
    // Writes a file into the temporary folder and returns its path. A failed write marks the test
    // as failed but still returns the path, so the caller runs on.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(ComposerTestFiles::write(path, bytes));
        return path;
    }
    // Encodes the same tiny picture on each call, which lets a test compare sent bytes with a
    // fresh call instead of keeping the first result.
    static QByteArray png()
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Runs the event loop until nothing is being attached or prepared. It returns false after 20
    // seconds, so callers wrap it in ASSERT_TRUE before they read the lists.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !composer->attaching() && !composer->preparing(); }, 20000);
    }

    QTemporaryDir files;
    std::unique_ptr<ComposerModel> composer;
    std::unique_ptr<QSignalSpy> sent;
};

TEST_F(ComposerModelTest, EnterFollowsTheModeShiftRepeatAndGenerating)
{
    const int enter = Qt::Key_Return;
    const int shift = Qt::ShiftModifier;
    // One row is one key press. "consumed" is what handleKey must return and "sends" how many
    // messages must leave. The mode "whatever" stands for an unknown stored value and behaves like
    // "send"; Control with Enter still sends, while Shift, a repeated key or a running reply
    // leaves the key unconsumed.
    const struct {
        QString mode;
        int key;
        int modifiers;
        bool repeat;
        bool generating;
        bool consumed;
        int sends;
    } cases[] = {
        {QStringLiteral("auto"), enter, 0, false, false, true, 1},
        {QStringLiteral("send"), Qt::Key_Enter, 0, false, false, true, 1},
        {QStringLiteral("whatever"), enter, 0, false, false, true, 1},
        {QStringLiteral("send"), enter, Qt::ControlModifier, false, false, true, 1},
        {QStringLiteral("send"), enter, shift, false, false, false, 0},
        {QStringLiteral("newline"), enter, 0, false, false, false, 0},
        {QStringLiteral("send"), enter, 0, true, false, false, 0},
        {QStringLiteral("send"), enter, 0, false, true, false, 0},
        {QStringLiteral("send"), Qt::Key_A, 0, false, false, false, 0},
    };
    for (const auto &c : cases) {
        // Changing a copy of the current settings keeps the other values as they are; waiting for
        // the update makes the new mode count before the key is pressed.
        AppSettings s = settings->settings();
        s.enterKeyBehavior = c.mode;
        TestUtil::await(settings->updateSettings(s));
        // The flag stays on the composer between rows, so each row sets it, also to false.
        composer->setGenerating(c.generating);
        // A row that sends empties the field, so the draft is put back for each row. With a blank
        // draft, Enter would be consumed without sending and the counts would mean nothing.
        composer->setDraftText(QStringLiteral("hello"));
        sent->clear();
        EXPECT_EQ(composer->handleKey(c.key, c.modifiers, c.repeat), c.consumed) << c.mode.toStdString();
        EXPECT_EQ(sent->size(), c.sends) << c.mode.toStdString() << " key " << c.key;
    }
}

TEST_F(ComposerModelTest, BlankDraftSendsOnlyWithSomethingStaged)
{
    // Spaces and line breaks alone count as blank.
    composer->setDraftText(QStringLiteral("   \n "));
    EXPECT_FALSE(composer->hasSendableContent());
    EXPECT_TRUE(composer->handleKey(Qt::Key_Return, 0, false)); // consumed, nothing sent
    EXPECT_EQ(sent->size(), 0);

    composer->addDocuments({QUrl::fromLocalFile(file("notes.md", "# hi"))});
    ASSERT_TRUE(settled());
    ASSERT_EQ(composer->files().size(), 1);
    // Copied before the send, because sending empties the list it comes from.
    const FileAttachment staged = composer->files().first();
    EXPECT_TRUE(composer->hasSendableContent());
    // Both spies start after the staging, so they count only what the send itself causes.
    QSignalSpy focus(composer.get(), &ComposerModel::focusReleased);
    QSignalSpy replaced(composer.get(), &ComposerModel::textReplaced);
    EXPECT_TRUE(composer->send());
    // No wait is needed here: with no images to read, the message has already been handed over
    // when send() returns.
    ASSERT_EQ(sent->size(), 1);
    EXPECT_EQ(sent->at(0).at(0).toString(), QString());
    EXPECT_TRUE(sent->at(0).at(1).toStringList().isEmpty());
    const QList<FileAttachment> attachments = sent->at(0).at(2).value<QList<FileAttachment>>();
    ASSERT_EQ(attachments.size(), 1);
    // The document leaves as it was staged, every field intact.
    EXPECT_EQ(attachments.first(), staged);
    EXPECT_EQ(attachments.first().fileName, QStringLiteral("notes.md"));
    // Only the end is compared, because the extracted text may carry something in front of the
    // file's own contents.
    EXPECT_TRUE(attachments.first().extractedText->endsWith(QStringLiteral("# hi")));
    // After a send the field is empty, the strips are gone and focus is released.
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_EQ(composer->attachmentCount(), 0);
    EXPECT_EQ(focus.size(), 1);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.at(0).at(0).toString(), QString());
}

TEST_F(ComposerModelTest, ImagesAreSentAsDataUrlsAndASecondSendIsRefused)
{
    // The vision model has to be chosen before the drop; under a text-only model the pictures
    // would be skipped and there would be nothing to send.
    useModel(true);
    // The upper-case ending of the first name also checks that file types are recognised whatever
    // their case.
    composer->dropPaths({file("photo.PNG", png()), file("b.png", png()), file("c.png", png())});
    ASSERT_TRUE(settled());
    ASSERT_EQ(composer->images().size(), 3);
    // Removal goes by position: from photo, b, c, index 1 takes out b, and the other two keep
    // their order.
    composer->removeImage(1);
    EXPECT_EQ(composer->images(), QStringList({files.filePath("photo.PNG"), files.filePath("c.png")}));

    composer->setDraftText(QStringLiteral(" look "));
    EXPECT_TRUE(composer->send());
    // The images are still being read: the second press must not send again.
    EXPECT_FALSE(composer->send());
    // Enter may be reported as consumed while the images are read, so this fails only if the key
    // is consumed and more than one message has gone out.
    EXPECT_FALSE(composer->handleKey(Qt::Key_Return, 0, false) && sent->size() > 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->size() == 1 && !composer->preparing(); }, 20000));
    // A second message could arrive late, after the first has satisfied the wait above. This pause
    // gives it time to show up before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(sent->size(), 1);
    EXPECT_EQ(sent->at(0).at(0).toString(), QStringLiteral("look"));
    const QStringList urls = sent->at(0).at(1).toStringList();
    ASSERT_EQ(urls.size(), 2);
    // The URL holds the file's own bytes in base64, not a newly encoded picture, and the first URL
    // belongs to the first staged image.
    EXPECT_EQ(urls[0], QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png().toBase64()));
    EXPECT_TRUE(composer->images().isEmpty());
}

TEST_F(ComposerModelTest, AnImageThatVanishedKeepsEverythingAndSaysSo)
{
    useModel(true);
    const QString path = file("gone.png", png());
    composer->dropPaths({path});
    ASSERT_TRUE(settled());
    ASSERT_EQ(composer->images().size(), 1);
    composer->setDraftText(QStringLiteral("my long draft"));
    // The file disappears after staging and before sending, so the failure comes up while the
    // message is being prepared and not when the image is added.
    ASSERT_TRUE(QFile::remove(path));
    composer->send();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent->size(), 0);
    // The draft may be emptied only once the message has really gone out. Here the reading fails,
    // so the text and the staged image must both still be there for another try.
    EXPECT_EQ(composer->text(), QStringLiteral("my long draft"));
    EXPECT_EQ(composer->images().size(), 1);
    EXPECT_EQ(composer->notice(), QStringLiteral("“gone.png” is gone. It may have been moved or deleted."));
}

TEST_F(ComposerModelTest, DropsStageImagesForVisionModelsAndDocuments)
{
    useModel(true);
    // Five paths go in and two come out staged. The archive, the missing file and the blank path
    // are passed over, and none of them leaves a notice.
    composer->dropPaths({file("pic.png", png()), file("paper.txt", "words"), file("bundle.zip", "PK\x03\x04"),
                         files.filePath("missing.txt"), QStringLiteral("   ")});
    ASSERT_TRUE(settled());
    EXPECT_EQ(composer->images(), QStringList({files.filePath("pic.png")}));
    ASSERT_EQ(composer->files().size(), 1);
    EXPECT_EQ(composer->files().first().fileName, QStringLiteral("paper.txt"));
    EXPECT_TRUE(composer->notice().isEmpty());

    // A text-only model: a dropped picture is skipped without a word.
    useModel(false);
    composer->dropPaths({file("pic2.png", png())});
    ASSERT_TRUE(settled());
    // The one image left is pic.png from the first drop: changing to a text-only model does not
    // take back what is already staged.
    EXPECT_EQ(composer->images().size(), 1);
    EXPECT_TRUE(composer->notice().isEmpty());
}

TEST_F(ComposerModelTest, OnDeviceModelsTakePicturesWhenTheirEntrySaysSo)
{
    OnDeviceModel seeing;
    seeing.id = QStringLiteral("local/seeing");
    seeing.supportsVision = true;
    OnDeviceModel blind;
    blind.id = QStringLiteral("local/blind");
    // The lookup is shared by the whole process. The lambda holds its own copies of both models,
    // and an id it does not know gives nullopt, which must read as "no vision".
    OnDeviceModelFiles::setLookup([seeing, blind](const QString &id) -> std::optional<OnDeviceModel> {
        if (id == seeing.id) return seeing;
        if (id == blind.id) return blind;
        return std::nullopt;
    });
    // Clears the shared lookup on every way out of the test, including the early return of a
    // failed ASSERT, so that later tests do not find these models.
    struct ResetLookup {
        ~ResetLookup() { OnDeviceModelFiles::setLookup({}); }
    } resetLookup;
    // A server model that reads pictures must not decide for the on-device one.
    useModel(true);
    const struct {
        QString kind;
        // nullopt means that no local model is selected, which is a different case from an id that
        // the lookup does not know.
        std::optional<QString> model;
        bool vision;
    } cases[] = {
        {QStringLiteral("onDeviceGguf"), seeing.id, true},
        {QStringLiteral("onDeviceMlx"), seeing.id, true},
        {QStringLiteral("onDeviceGguf"), blind.id, false},
        {QStringLiteral("onDeviceGguf"), QStringLiteral("gone"), false},
        {QStringLiteral("onDeviceGguf"), std::nullopt, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        AppSettings s = settings->settings();
        s.activeProviderKind = c.kind;
        s.selectedLocalModelId = c.model;
        TestUtil::await(settings->updateSettings(s));
        EXPECT_EQ(composer->visionModelSelected(), c.vision)
            << c.kind.toStdString() << " " << c.model.value_or(QString()).toStdString();
        // A dropped picture is staged only for a model that reads it.
        composer->dropPaths({file(QStringLiteral("p%1.png").arg(n++), png())});
        ASSERT_TRUE(settled());
        EXPECT_EQ(composer->images().size(), c.vision ? 1 : 0);
        // Each row expects exactly one image or none, so a staged one is taken out before the next
        // row.
        if (!composer->images().isEmpty()) composer->removeImage(0);
    }
}

TEST_F(ComposerModelTest, BadFilesSaySoAndKeepTheDraft)
{
    useModel(true);
    composer->setDraftText(QStringLiteral("keep me"));
    // The paths are made as the table is built: the first and third files are really written,
    // while vanished.pdf is only a name.
    const struct {
        QString path;
        QString notice;
        bool pickedImage;
    } cases[] = {
        {file("empty.md", ""), QStringLiteral("“empty.md” is empty; there is nothing to attach."), false},
        {files.filePath("vanished.pdf"),
         QStringLiteral("“vanished.pdf” could not be found. It may have been moved or "
                        "deleted."),
         false},
        {file("text.png", "plain words"), QStringLiteral("“text.png” is not an image this app can read."), true},
    };
    for (const auto &c : cases) {
        // Without this, the notice from the row before could still be showing when this row is
        // checked.
        composer->dismissNotice();
        if (c.pickedImage)
            composer->addImageFiles({QUrl::fromLocalFile(c.path)});
        else
            composer->addDocuments({QUrl::fromLocalFile(c.path)});
        ASSERT_TRUE(settled());
        EXPECT_EQ(composer->notice(), c.notice);
        EXPECT_EQ(composer->text(), QStringLiteral("keep me"));
    }
    // None of the three bad files may leave anything staged, neither as a document nor as an
    // image.
    EXPECT_EQ(composer->attachmentCount(), 0);

    // A corrupt PDF is attached with the sentence that says so.
    composer->addDocuments({QUrl::fromLocalFile(file("broken.pdf", "%PDF-1.4 nothing else"))});
    ASSERT_TRUE(settled());
    ASSERT_EQ(composer->files().size(), 1);
    EXPECT_TRUE(composer->files().first().extractedText->startsWith(QStringLiteral("PDF file attached (")));
}

TEST_F(ComposerModelTest, AFileWhoseNameIsNotUtf8IsAttachedByItsBytes)
{
    // "\xff\xfe_bad.txt": no QString path names it, but a dropped or picked
    // file URL carries its bytes as percent-escapes.
    const QByteArray folder = QFile::encodeName(files.path());
    // The escape \xfe ends where it should only because "_" is not a hex digit; a letter from a to
    // f right after it would be read as part of the number.
    const QByteArray native = folder + "/\xff\xfe_bad.txt";
    // The file is made with the system call because it takes raw bytes. O_EXCL makes the call fail
    // if the name already exists, so the test knows that the file is its own.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // 20 is the length of the text in bytes, without the closing zero.
    ASSERT_EQ(::write(fd, "odd name, plain text", 20), 20);
    ::close(fd);
    // The slashes are left out of the encoding so that the folder stays a path. fromEncoded keeps
    // %FF%FE as escapes, where decoding them to text would lose the two bytes.
    const QUrl url = QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "/%FF%FE_bad.txt");
    EXPECT_EQ(FilePickerHelper::nativePathOf(url), native);

    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "picked");
        if (dropped)
            composer->dropUrls({url});
        else
            composer->addDocuments({url});
        ASSERT_TRUE(settled());
        EXPECT_EQ(composer->notice(), QString());
        ASSERT_EQ(composer->files().size(), 1);
        const FileAttachment attached = composer->files().first();
        // Each of the two bytes that cannot be decoded shows as one replacement character. This is
        // a name to display and no longer leads back to the original file.
        EXPECT_EQ(attached.fileName, QStringLiteral("\uFFFD\uFFFD_bad.txt"));
        // The stored path is a QString and has to name a real file, so it cannot be the original
        // path with its undecodable bytes.
        EXPECT_TRUE(QFileInfo(attached.filePath).isFile());
        EXPECT_TRUE(attached.extractedText->endsWith(QStringLiteral("odd name, plain text")));
        // The second round expects a single file again, so the first one is removed.
        composer->removeFile(0);
    }
}

TEST_F(ComposerModelTest, PasteGoesInAtTheCaret)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTE"));
    composer->setDraftText(QStringLiteral("hello world"));
    QSignalSpy replaced(composer.get(), &ComposerModel::textReplaced);
    // Equal start and end mean a caret without a selection: after "hello" come the five pasted
    // characters, and the caret moves from 5 to 10.
    EXPECT_TRUE(composer->pasteAt(5, 5));
    EXPECT_EQ(composer->text(), QStringLiteral("helloPASTE world"));
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.at(0).at(1).toInt(), 10);
    // A selection is replaced, nothing else.
    EXPECT_TRUE(composer->pasteAt(16, 11));
    EXPECT_EQ(composer->text(), QStringLiteral("helloPASTE PASTE"));

    QGuiApplication::clipboard()->clear();
    // With nothing on the clipboard the paste reports false and leaves the text alone.
    EXPECT_FALSE(composer->pasteAt(0, 0));
    EXPECT_EQ(composer->text(), QStringLiteral("helloPASTE PASTE"));
}

TEST_F(ComposerModelTest, PastedImagesAreStagedForVisionModels)
{
    QImage image(3, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    useModel(false);
    // The paste counts as handled even though the text-only model cannot take the picture. Unlike
    // a dropped picture, it leaves a notice saying so.
    EXPECT_TRUE(composer->stagePastedImage(image));
    EXPECT_TRUE(composer->images().isEmpty());
    EXPECT_FALSE(composer->notice().isEmpty());
    useModel(true);
    EXPECT_TRUE(composer->stagePastedImage(image));
    ASSERT_EQ(composer->images().size(), 1);
    // A pasted picture has no file of its own, so it is written to the app's documents folder and
    // staged by that path.
    EXPECT_TRUE(composer->images().first().startsWith(AppPaths::documentsDir()));
}

TEST_F(ComposerModelTest, TranslatePromptAndControllerText)
{
    QSignalSpy replaced(composer.get(), &ComposerModel::textReplaced);
    QGuiApplication::clipboard()->setText(QStringLiteral("  Bonjour  "));
    composer->insertTranslatePromptFromClipboard();
    const QString expected = QStringLiteral("Translate the following and preserve the tone and formatting:\n\nBonjour");
    EXPECT_EQ(composer->text(), expected);
    ASSERT_EQ(replaced.size(), 1);
    // The caret lands at the end of the inserted text, which holds the clipboard's words without
    // the spaces around them.
    EXPECT_EQ(replaced.at(0).at(1).toInt(), expected.size());
    QGuiApplication::clipboard()->clear();
    composer->insertTranslatePromptFromClipboard();
    // An empty clipboard leaves just the prompt. The new text replaces the old field contents and
    // is not added to them.
    EXPECT_EQ(composer->text(), QStringLiteral("Translate the following and preserve the tone and formatting:\n\n"));
}

TEST_F(ComposerModelTest, ContextMeterFollowsTheDraft)
{
    AppSettings s = settings->settings();
    // A window of only 100 tokens lets a short draft fill it.
    s.contextWindow = 100;
    s.systemPrompt = QString();
    TestUtil::await(settings->updateSettings(s));
    // The starting count is measured, not assumed, so the check below rests only on what the draft
    // adds.
    const qint64 base = composer->contextUsed();
    composer->setDraftText(QStringLiteral("123456789")); // 9 characters count 3 tokens
    EXPECT_EQ(composer->contextUsed(), base + 3);
    EXPECT_EQ(composer->contextMax(), 100);
    composer->setDraftText(QString(400, QLatin1Char('x')));
    EXPECT_TRUE(composer->showCompact());
    EXPECT_EQ(composer->contextBand(), 2);
    // The draft of 400 characters, together with whatever was counted before, fills the window,
    // and the tooltip reads 100%.
    EXPECT_EQ(composer->contextTooltip(), QStringLiteral("Context 100%"));
}

// The engine notifies on every streamed chunk; the composer's chips and meter
// (rows made again from each new list) wake only when what they show changed.
TEST_F(ComposerModelTest, TheEnginesNoticesWakeTheComposerOnlyWhenWhatItShowsChanged)
{
    QSignalSpy chips(composer.get(), &ComposerModel::settingsChanged);
    QSignalSpy meter(composer.get(), &ComposerModel::contextChanged);
    for (int i = 0; i < 30; ++i)
        chat.notifyListeners();
    EXPECT_EQ(chips.size(), 0);
    EXPECT_EQ(meter.size(), 0);

    AppSettings s = settings->settings();
    // Picks whichever mode is not in force. Storing the same mode again would change nothing on
    // show, and no signal could be expected.
    s.enterKeyBehavior =
        composer->enterMode() == QLatin1String("newline") ? QStringLiteral("send") : QStringLiteral("newline");
    const QString wanted = s.enterKeyBehavior;
    TestUtil::await(settings->updateSettings(s));
    // A single settings update may be announced more than once, so at least one signal is asked
    // for and not exactly one.
    EXPECT_GE(chips.size(), 1);
    EXPECT_EQ(composer->enterMode(), wanted);

    // A reply being generated disables the chips: said at once.
    chips.clear();
    composer->setGenerating(true);
    EXPECT_EQ(chips.size(), 1);
}

TEST_F(ComposerModelTest, ContextMeterCountsAgainOnlyWhenAStoredMessageChanges)
{
    AppSettings s = settings->settings();
    // A large window leaves room for the counts to grow, so that a full meter cannot hide a
    // change.
    s.contextWindow = 100000;
    s.systemPrompt = QString();
    TestUtil::await(settings->updateSettings(s));
    // The two ids make the difference: "m1" is a stored message, while "temp_1" marks the reply
    // that is still being written.
    QList<ChatMessage> messages{
        ChatMessage{.id = QStringLiteral("m1"), .content = QString(400, u'a'), .role = QStringLiteral("user")},
        ChatMessage{.id = QStringLiteral("temp_1"), .content = QString(), .role = QStringLiteral("assistant")}};
    chat.openChat().setMessages(messages);
    chat.notifyListeners();
    const qint64 base = composer->contextUsed();
    EXPECT_GT(base, 0);
    QSignalSpy counted(composer.get(), &ComposerModel::contextChanged);

    // A reply being written is not counted: its text changing is no reason to count.
    for (int i = 1; i <= 50; ++i) {
        messages.last().content = QString(i * 40, u'b');
        chat.openChat().setMessages(messages);
        // Only the message signal is raised here, without notifyListeners, so the meter must
        // follow this signal on its own.
        Q_EMIT chat.messagesChanged();
    }
    EXPECT_EQ(counted.size(), 0);
    EXPECT_EQ(composer->contextUsed(), base);

    // Stored, it is counted at once, also when only the messages announce it.
    messages.last().id = QStringLiteral("m2");
    chat.openChat().setMessages(messages);
    Q_EMIT chat.messagesChanged();
    EXPECT_EQ(counted.size(), 1);
    EXPECT_GT(composer->contextUsed(), base);
    const qint64 stored = composer->contextUsed();

    // A stored message that changes is counted again, with the same number of messages.
    messages.first().content = QString(4000, u'a');
    chat.openChat().setMessages(messages);
    Q_EMIT chat.messagesChanged();
    EXPECT_GT(composer->contextUsed(), stored);
}

} // namespace

namespace
{

// Both layouts drawn over a live state, with staged items, expanded bars and
// a notice: no binding may warn.
TEST_F(ComposerModelTest, BothLayoutsDrawWithoutWarnings)
{
    useModel(true);
    QmlTestHarness harness;
    QObject *input =
        harness.create(QStringLiteral("MessageInput"), {{QStringLiteral("state"), QVariant::fromValue(composer.get())},
                                                        {QStringLiteral("width"), 700}});
    ASSERT_TRUE(input);
    auto *state = input->property("state").value<ComposerModel *>();
    // Makes sure that the layout shows this composer and not one of its own; otherwise the staging
    // below would not reach what is drawn.
    ASSERT_EQ(state, composer.get());
    state->dropPaths({file("pic.png", png()), file("doc.csv", "a,b\n1,2\n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->attachmentCount() == 2; }, 20000));
    state->setDraftText(QStringLiteral("draft"));
    state->toggleBarsExpanded();
    state->capturePhoto();
    harness.settle(100);
    for (const bool legacy : {false, true}) {
        AppSettings s = settings->settings();
        s.useLegacyComposer = legacy;
        s.enableToolUse = true;
        TestUtil::await(settings->updateSettings(s));
        harness.settle(100);
        // Each layout is drawn before and after this toggle, so both are seen with the bars open
        // and with them closed.
        state->toggleBarsExpanded();
        harness.settle(100);
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace

namespace
{

// Private copies go with the last message that names them, and only copies
// inside the attachments folder are ever removed.
TEST_F(ComposerModelTest, DeletingMessagesRemovesTheirPrivateCopies)
{
    const DocumentAttachResult shared = FilePickerHelper::attachFromPath(file("shared.md", "one"));
    const DocumentAttachResult own = FilePickerHelper::attachFromPath(file("own.md", "two"));
    // Both results must hold an attachment before they are dereferenced below.
    ASSERT_TRUE(shared.attachment && own.attachment);
    // Keeps all the fields of a real attachment but points to a file outside the attachments
    // folder, which must survive every deletion.
    FileAttachment outside = *own.attachment;
    outside.filePath = file("elsewhere.md", "keep"); // as if synced from another machine

    ChatMessage first = message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("a"), 1);
    first.fileAttachments = QList<FileAttachment>{*shared.attachment, *own.attachment, outside};
    ChatMessage second = message(QStringLiteral("m2"), QStringLiteral("user"), QStringLiteral("b"), 2);
    second.fileAttachments = QList<FileAttachment>{*shared.attachment};
    storeConversation(QStringLiteral("c1"), {first, second});

    TestUtil::await(db.deleteMessage(QStringLiteral("m1")));
    EXPECT_FALSE(QFile::exists(own.attachment->filePath));
    EXPECT_TRUE(QFile::exists(shared.attachment->filePath)); // m2 still shows it
    EXPECT_TRUE(QFile::exists(outside.filePath));

    // With the conversation goes m2, the last message naming the shared copy, so that file must
    // now be gone too.
    TestUtil::await(db.deleteConversation(QStringLiteral("c1")));
    EXPECT_FALSE(QFile::exists(shared.attachment->filePath));
    EXPECT_TRUE(QFile::exists(outside.filePath));
}

} // namespace

namespace
{

TEST_F(ComposerModelTest, ControllerForwardsOnlyWhileAComposerIsAttached)
{
    MessageInputController controller;
    composer->setController(&controller);
    controller.setText(QStringLiteral("from the chat screen"));
    EXPECT_EQ(composer->text(), QStringLiteral("from the chat screen"));

    // Another composer takes the controller over; the first one letting go
    // later must not detach the new one.
    auto second = std::make_unique<ComposerModel>();
    second->setController(&controller);
    // The controller already belongs to the second composer. If letting go cleared it without
    // asking who holds it, the next text would reach nobody.
    composer->setController(nullptr);
    controller.setText(QStringLiteral("second"));
    EXPECT_EQ(second->text(), QStringLiteral("second"));
    // Destroying the attached composer must also detach it, or the controller would keep a pointer
    // to a deleted object.
    second.reset();
    EXPECT_EQ(controller.attached(), nullptr);
    controller.setText(QStringLiteral("nobody")); // does nothing, raises nothing
    controller.capturePhoto();
    // The first composer still shows its old text, so neither "second" nor "nobody" reached it
    // after it had let go.
    EXPECT_EQ(composer->text(), QStringLiteral("from the chat screen"));
}

} // namespace

namespace
{

// A switch is stored twice: as the global setting and as the open chat's key.
TEST_F(ComposerModelTest, ToolSwitchesStoreGloballyAndForTheOpenChat)
{
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("a"), 1)});
    // The chat has to be open before a switch is used: the per-chat half of the check reads the
    // current conversation.
    TestUtil::await(chat.selectConversation(QStringLiteral("c1")));
    AppSettings s = settings->settings();
    // The server list is optional and has to hold a value before the loop can append to it.
    s.mcpServers = QList<McpServerConfig>();
    for (const char *label : {"a", "b"}) {
        McpServerConfig server;
        server.label = QString::fromLatin1(label);
        s.mcpServers->append(server);
    }
    TestUtil::await(settings->updateSettings(s));

    ChatToolSwitches switches;
    switches.setProperty("chatProvider", QVariant::fromValue<QObject *>(&chat));
    switches.setProperty("settingsProvider", QVariant::fromValue<QObject *>(settings.get()));
    // Reads the open chat's stored keys anew on each call and returns a copy, so a check cannot
    // alter the stored settings.
    const auto perChat = [&] { return chat.currentConversation()->settings.json(); };

    // Turning on this one search source also turns on web search as a whole. The last argument is
    // a server label and stays empty for other switches.
    TestUtil::await(switches.applyAsync(QStringLiteral("searxng"), true, QString()));
    EXPECT_TRUE(settings->settings().enableWebSearch);
    EXPECT_TRUE(settings->settings().preferSearxng);
    // The default is the opposite of the expected value, so a key that was never stored fails the
    // check. The check for false further down uses true for the same reason.
    EXPECT_EQ(perChat().value("enableWebSearch", false), true);
    EXPECT_EQ(perChat().value("preferSearxng", false), true);

    TestUtil::await(switches.applyAsync(QStringLiteral("proSearch"), false, QString()));
    EXPECT_FALSE(settings->settings().enableWebSearch);
    EXPECT_FALSE(settings->settings().preferSearxng);
    EXPECT_EQ(perChat().value("preferSearxng", true), false);

    TestUtil::await(switches.applyAsync(QStringLiteral("codeSandbox"), true, QString()));
    EXPECT_TRUE(settings->settings().enableCodeSandbox);
    // Code needs tools to run, so the sandbox switch brings tool use on with it.
    EXPECT_TRUE(settings->settings().enableToolUse);

    TestUtil::await(switches.applyAsync(QStringLiteral("server"), false, QStringLiteral("a")));
    EXPECT_EQ(settings->settings().activeMcpServerLabels, QStringList({QStringLiteral("b")}));
    EXPECT_EQ(perChat()["activeMcpServerLabels"], nlohmann::ordered_json::array({"b"}));
    // The same call as before, with the same false, undoes it: the label flips in and out of the
    // list. From {"b"} the result is nullopt, not a list naming both servers.
    TestUtil::await(switches.applyAsync(QStringLiteral("server"), false, QStringLiteral("a")));
    EXPECT_EQ(settings->settings().activeMcpServerLabels, std::nullopt);
    // A null value and an absent key read the same here, because operator[] gives null for a key
    // that the copy does not have.
    EXPECT_TRUE(perChat()["activeMcpServerLabels"].is_null());
}

} // namespace

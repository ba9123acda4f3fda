/*
 * Checks ChatImportService at two levels: the Markdown and date parsers called directly on text,
 * and importFiles run on real files and on zips built here, with results read back from the
 * database. The helpers first build archives in memory, write them to the test's folder and query
 * the store through their own DatabaseService objects. The later tests feed input just at or past
 * the service's size, entry and message limits, then compare the counts, the order of the errors
 * and the rows left behind. Limits are taken from the service's constants, but several error texts
 * spell the figure out, so changing a constant means changing those texts too.
 */
#include "ExportTestEnv.h"

#include "services/import/ChatImportService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

namespace
{

// A zip written here: files by name and content, folders by a trailing "/".
QByteArray makeZip(const QList<std::pair<QString, QByteArray>> &entries)
{
    // Filled by the write callback below, so it must outlive the archive, which still writes to it
    // while closing.
    QByteArray bytes;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    // Without this libarchive may pad the end to a full block, and the limits that depend on the
    // archive's size would be measured on the padding too.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &bytes, nullptr,
        [](archive *, void *data, const void *buffer, size_t length) -> la_ssize_t {
            // Reporting the full length tells libarchive that the whole block was taken; a smaller
            // number would mean a partial write.
            static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const auto &[name, content] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        const bool folder = name.endsWith(u'/');
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the entry's header, so it has to be set before the header is
        // written. A folder has no data and states 0.
        archive_entry_set_size(entry, folder ? 0 : content.size());
        archive_write_header(a, entry);
        if (!folder) archive_write_data(a, content.constData(), size_t(content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory through the callback, so the bytes are not a complete
    // zip until this returns.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

QString writeImportFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir + u"/" + name;
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The file is
    // flushed and closed when it goes out of scope, so the returned path names a finished file.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A complete small chat that many tests share: title "Packing", a model, a creation time of
// 14:07:09 local time and two messages. The row counts below rely on it giving exactly two.
const QByteArray kTwoTurns = "# Packing\nModel: qwen-7b\nCreated: 3/5/2024, 2:07:09 PM\n\n"
                             "## User\nWhat to pack?\n\n## Assistant\nLayers.\n";

// Letters that deflate shrinks little (to about 60 %), as varied text.
QByteArray randomLetters(qsizetype count)
{
    QByteArray letters(count, Qt::Uninitialized);
    // The fixed seed gives the same letters on each run, so the compressed sizes that tests depend
    // on do not vary.
    quint32 seed = 3;
    for (char &c : letters) {
        // Unsigned arithmetic wraps at 32 bits by definition. The first step turns 3 into
        // 1018897798, whose top byte is 60; 60 % 26 is 8, which gives the letter 'i'.
        seed = seed * 1664525u + 1013904223u;
        c = char('a' + (seed >> 24) % 26);
    }
    return letters;
}

QCoro::Task<QList<ChatConversation>> allConversations()
{
    DatabaseService db;
    co_return co_await db.getAllConversations();
}

// The id is taken by value, since a coroutine can be suspended after the caller's argument is
// gone.
QCoro::Task<QList<ChatMessage>> messagesOf(QString id)
{
    DatabaseService db;
    co_return co_await db.getMessagesForConversation(id);
}

QCoro::Task<qint64> messageRowCount()
{
    DatabaseService db;
    SqliteDatabase *sqlite = co_await db.database();
    // Counts the rows of the whole table without joining conversations, so messages left behind by
    // a failed import show up too.
    SqliteStatement &count = sqlite->statement("SELECT COUNT(*) FROM messages");
    // -1 marks a query that gave no row, so that it cannot pass for an empty table.
    co_return count.step() ? count.int64(0) : -1;
}

} // namespace

using ChatImport = ExportTest;

TEST_F(ChatImport, GrammarReadsHeaderSectionsReasoningAndToolBlocks)
{
    ChatImportService service;
    service.setClock([] { return Timestamp::fromMillisecondsSinceEpoch(1'000'000); });
    // The text mixes Windows and Unix line ends and headings in several cases. "#### User" and
    // "##User" are not section headings and stay in the user's text, while the "### think" line
    // does not reach the result. The edited reply, the tool output and the blank system section
    // leave no message.
    const QString text =
        QStringLiteral("# Trip\r\nModel: qwen-7b\r\nCreated: 3/5/2024, 2:07:09 PM\r\nExported from: LM Studio\r\n\r\n"
                       "## USER\nHello\n#### User\nstill the user\n##User\n\n"
                       "## Thinking\nfirst thought\n### think\n\n## think\nsecond thought\n"
                       "## Assistant\nAnswer one.\n\nTool call request:\n```json\n{\"name\": \"x\"}\n```\n"
                       "## Tool\ntool output\n## Assistant\nAnswer two.\n"
                       "## Assistant (edited)\nskipped\n"
                       "## System\n   \n"
                       "## Thinking\npending for later\n## user\nnext\n## Assistant\n<think>own</think> reply\n"
                       "## Thinking\ndropped at the end\n");
    const std::optional<ParsedImportChat> chat = service._parseLmStudioMarkdown(text);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title, u"Trip");
    EXPECT_EQ(chat->model, u"qwen-7b"_qs);
    const Timestamp created = localTime(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(chat->createdAt, created);
    // What remains is user, assistant, user, assistant: the two replies around the tool section
    // become one message.
    ASSERT_EQ(chat->messages.size(), 4);
    const ChatMessage &user = chat->messages[0];
    EXPECT_EQ(user.role, u"user");
    EXPECT_EQ(user.content.toStdString(), "Hello\n#### User\nstill the user\n##User");
    EXPECT_FALSE(user.model);
    const ChatMessage &reply = chat->messages[1];
    EXPECT_EQ(reply.role, u"assistant");
    // Both thoughts before the reply are joined into a single think block placed in front of it.
    // The tool call request and its fenced JSON are cut out, and the second answer follows after a
    // blank line.
    EXPECT_EQ(reply.content.toStdString(),
              "<think>\nfirst thought\n\nsecond thought\n</think>\n\nAnswer one.\n\nAnswer two.");
    EXPECT_EQ(reply.model, u"qwen-7b"_qs);
    EXPECT_EQ(chat->messages[2].content, u"next");
    // This reply brings its own think block, so the thought waiting from before the user's turn is
    // not added. The last thought has no reply after it and is dropped.
    EXPECT_EQ(chat->messages[3].content.toStdString(), "<think>own</think> reply");
    for (int i = 0; i < 4; ++i) {
        // Messages are spaced one second apart from the creation time, which keeps their order
        // when sorted by time: the fourth is 3000 ms after the first.
        EXPECT_EQ(chat->messages[i].timestamp.millisecondsSinceEpoch(), created.millisecondsSinceEpoch() + i * 1000);
        // The id begins with the creation time and the message's index. What follows the last
        // underscore is not fixed here.
        EXPECT_TRUE(chat->messages[i].id.startsWith(QString::number(created.millisecondsSinceEpoch()) + u"_import_" +
                                                    QString::number(i) + u"_"));
    }
}

TEST_F(ChatImport, TitleFallsBackAndFilesWithoutChatsAreNotChats)
{
    ChatImportService service;
    const auto title = [&](const char *text) {
        const auto chat = service._parseLmStudioMarkdown(QString::fromUtf8(text));
        return chat ? chat->title.toStdString() : std::string("<none>");
    };
    // The first line is the title, whatever it holds, with a leading "# " removed; a section
    // heading there keeps its hashes. An empty first line gives the default title.
    EXPECT_EQ(title("## User\nhi"), "## User");
    EXPECT_EQ(title("\n## User\nhi"), "Imported Chat");
    EXPECT_EQ(title("# A\n# B\n## User\nhi"), "A");
    // A chat needs at least one user or assistant section with text in it. A header, blank bodies
    // or tool output alone do not make one.
    EXPECT_EQ(title("# Only a header\nModel: x\n"), "<none>");
    EXPECT_EQ(title("# Empty bodies\n## User\n  \n## Assistant\n\n"), "<none>");
    EXPECT_EQ(title("# Tools only\n## Tool\nout\n"), "<none>");
    // A created line that cannot be read leaves no created time.
    const auto chat = service._parseLmStudioMarkdown(u"Created: sometime\n## User\nhi"_qs);
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->createdAt);
}

TEST_F(ChatImport, DatesReadMonthDayYearThenIso)
{
    // The month comes first, and 13/5 is refused rather than read as day first. 12 am is hour 0
    // and 12:30 PM stays 12:30; without a mark the hour is read on the 24-hour clock, so 23:30
    // stands. Days that the month lacks are refused: 2/30 fails, while 2/29 passes in the leap
    // year 2024. Times are local unless the ISO text ends in Z.
    const struct {
        const char *text;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"3/5/2024, 2:07:09 PM", localTime(2024, 3, 5, 14, 7, 9)},
        {"12/31/2023 12:00:00 am", localTime(2023, 12, 31, 0, 0, 0)},
        {"on 1/2/2024,  12:30:00PM local", localTime(2024, 1, 2, 12, 30, 0)},
        {"1/2/2024 23:30:00", localTime(2024, 1, 2, 23, 30, 0)},
        {"13/5/2024, 1:00:00 PM", std::nullopt},
        {"2/30/2024, 1:00:00 PM", std::nullopt},
        {"2/29/2024, 1:00:00 PM", localTime(2024, 2, 29, 13, 0, 0)},
        {"2024-03-05", localTime(2024, 3, 5, 0, 0, 0)},
        {"2024-03-05 14:07:09", localTime(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05T14:07:09.250Z", Timestamp::fromMillisecondsSinceEpoch(1'709'647'629'250, true)},
        {"yesterday", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatImportService::_parseDate(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(ChatImport, MarkdownFilesAndZipsAreStoredAndFailuresCounted)
{
    const QString dir = root();
    const QString md = writeImportFile(dir, u"chat.md"_qs, kTwoTurns);
    const QString empty = writeImportFile(dir, u"empty.MD"_qs, "# Nothing\n");
    // The byte 0xff cannot occur in UTF-8, so the file fails at decoding, before its sections
    // matter.
    const QString badUtf8 = writeImportFile(dir, u"bad.md"_qs, "## User\n\xff\xfe\n");
    const QString other = writeImportFile(dir, u"notes.txt"_qs, kTwoTurns);
    // Two entries are good: a.md with two messages and folder/b.MD with one. The folder and
    // notes.txt are passed over without an error. broken.md has no section, and invalid.md holds a
    // lead byte that is not followed by a continuation byte.
    const QString zip = writeImportFile(dir, u"export.zip"_qs,
                                        makeZip({{u"a.md"_qs, kTwoTurns},
                                                 {u"folder/"_qs, {}},
                                                 {u"notes.txt"_qs, kTwoTurns},
                                                 {u"folder/b.MD"_qs, "## user\nsecond chat"},
                                                 {u"broken.md"_qs, "no sections"},
                                                 {u"invalid.md"_qs, "## User\n\xc3\x28"}}));
    // Starts with the signature of a zip entry but holds no readable archive behind it.
    const QString damaged = writeImportFile(dir, u"damaged.zip"_qs, "PK\x03\x04 this is not a zip");

    ChatImportService service;
    const ImportResult result = TestUtil::await(service.importFiles({md, empty, badUtf8, other, zip, damaged, md}));
    // Imported are chat.md twice and two entries of the zip. Failed are empty.MD, bad.md,
    // broken.md, invalid.md and damaged.zip; notes.txt is in neither count.
    EXPECT_EQ(result.imported, 4);
    EXPECT_EQ(result.failed, 5);
    ASSERT_EQ(result.errors.size(), 5);
    // Errors keep the order of the input files and, inside a zip, of its entries. The wording
    // tells the level: "Error reading" for a loose file, "Error in" for an entry and "Failed to
    // read ZIP" for a whole archive.
    EXPECT_EQ(result.errors[0], u"Failed to parse: empty.MD");
    EXPECT_TRUE(result.errors[1].startsWith(u"Error reading bad.md: ")) << result.errors[1].toStdString();
    EXPECT_EQ(result.errors[2], u"Failed to parse: broken.md");
    EXPECT_TRUE(result.errors[3].startsWith(u"Error in invalid.md: ")) << result.errors[3].toStdString();
    EXPECT_TRUE(result.errors[4].startsWith(u"Failed to read ZIP: ")) << result.errors[4].toStdString();

    // The same file twice gives two conversations; ids stay distinct within one millisecond.
    const QList<ChatConversation> stored = TestUtil::await(allConversations());
    ASSERT_EQ(stored.size(), 4);
    QSet<QString> ids;
    for (const ChatConversation &c : stored)
        ids.insert(c.id);
    EXPECT_EQ(ids.size(), 4);
    // In import order: chat.md, a.md, b.MD with its single message, then chat.md again.
    EXPECT_EQ(TestUtil::await(messageRowCount()), 2 + 2 + 1 + 2);
    for (const ChatConversation &c : stored) {
        EXPECT_TRUE(c.id.contains(u"_import")) << c.id.toStdString();
        const QList<ChatMessage> messages = TestUtil::await(messagesOf(c.id));
        // The conversation's own list of message ids must agree with the message rows stored for
        // it.
        EXPECT_EQ(c.messageIds.size(), messages.size());
        if (c.title == u"Packing") {
            const nlohmann::ordered_json *model = c.settings.find("model");
            // find returns a pointer that is null when the key is absent, so it is checked before
            // it is read.
            ASSERT_TRUE(model);
            EXPECT_EQ(*model, "qwen-7b");
            EXPECT_EQ(c.createdAt, localTime(2024, 3, 5, 14, 7, 9));
        }
    }
}

TEST_F(ChatImport, SizeAndEntryCapsAreCheckedBeforeReading)
{
    const QString dir = root();
    // One byte over the cap even without the heading that the loose file gets in front.
    const QByteArray big(ChatImportService::kMaxFileBytes + 1, 'a');
    const QString bigFile = writeImportFile(dir, u"big.md"_qs, QByteArray("## User\n") + big);
    // A highly compressible entry: a few kilobytes in the archive, over the cap inflated.
    const QString lyingZip = writeImportFile(dir, u"lying.zip"_qs, makeZip({{u"bomb.md"_qs, big}}));
    QList<std::pair<QString, QByteArray>> many;
    // The "<=" is meant: it makes one entry more than the cap, from e0.md on.
    for (int i = 0; i <= ChatImportService::kMaxArchiveEntries; ++i)
        many.append({QStringLiteral("e%1.md").arg(i), "## User\nx"});
    const QString manyZip = writeImportFile(dir, u"many.zip"_qs, makeZip(many));

    ChatImportService service;
    const ImportResult result = TestUtil::await(service.importFiles({bigFile, lyingZip, manyZip}));
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(result.failed, 3);
    // value() gives an empty string for a missing index, so a short error list fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(result.errors.value(0), u"Error reading big.md: The file is larger than 20 MB");
    EXPECT_EQ(result.errors.value(1), u"Error in bomb.md: The file is larger than 20 MB");
    EXPECT_EQ(result.errors.value(2), u"Failed to read ZIP: The archive holds more than 2000 entries");
    // Each entry of many.zip is a valid chat by itself, so an empty store shows that the count is
    // checked before any of them is saved.
    EXPECT_TRUE(TestUtil::await(allConversations()).isEmpty());
}

// Rewrites every stated uncompressed size of the archive's single entry (the
// central directory's, and the local header's or trailing descriptor's when
// set) to `stated`, as a crafted archive would.
static QByteArray withStatedSize(QByteArray zip, quint32 stated)
{
    // Writes the number as four little-endian bytes, the order zip uses: 64 becomes 40 00 00 00 in
    // hex.
    const auto put = [&zip, stated](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((stated >> (8 * i)) & 0xff);
    };
    const auto field = [&zip](qsizetype at) {
        quint32 value = 0;
        // The cast to quint8 comes first, because a plain char may be signed and a byte above 127
        // would spread ones into the higher bits.
        for (int i = 0; i < 4; ++i)
            value |= quint32(quint8(zip[at + i])) << (8 * i);
        return value;
    };
    int patched = 0;
    const qsizetype local = zip.indexOf("PK\x03\x04");
    // In a local header the uncompressed size is at offset 22. Zero there means that the size
    // follows in the descriptor after the data, so the field is left alone.
    if (local >= 0 && field(local + 22) != 0) {
        put(local + 22);
        ++patched;
    }
    const qsizetype descriptor = zip.indexOf("PK\x07\x08");
    if (descriptor >= 0) {
        // In a descriptor with a signature, the checksum and the compressed size come first, which
        // puts the uncompressed size at offset 12.
        put(descriptor + 12);
        ++patched;
    }
    // Like the searches above, this finds the first match. In an archive with several entries the
    // first one's directory record is changed and the others keep their true sizes.
    const qsizetype central = zip.indexOf("PK\x01\x02");
    if (central >= 0) {
        put(central + 24);
        ++patched;
    }
    // The directory and at least one of the other two places must have been changed, or the
    // archive would still state its true size and the tests would check nothing.
    EXPECT_GE(patched, 2);
    return zip;
}

// An entry that states a small size but inflates past the cap is stopped while
// inflating; the archive's other entries are still imported.
TEST_F(ChatImport, AnEntryThatInflatesPastTheCapIsStoppedWhileReading)
{
    const QString dir = root();
    const QByteArray big = QByteArray("## User\n") + QByteArray(ChatImportService::kMaxFileBytes + 1, 'a');
    // small.md is first in the archive, so it is the entry that now states 64 bytes; ok.md keeps
    // its true size.
    const QString lyingZip = writeImportFile(
        dir, u"lying.zip"_qs, withStatedSize(makeZip({{u"small.md"_qs, big}, {u"ok.md"_qs, kTwoTurns}}), 64));

    ChatImportService service;
    const ImportResult result = TestUtil::await(service.importFiles({lyingZip}));
    EXPECT_EQ(result.failed, 1);
    // The archive reader stops at the stated size (the import's own count of
    // inflated bytes is the bound when no size is stated): refused either way.
    EXPECT_TRUE(result.errors.value(0).startsWith(u"Error in small.md: ")) << result.errors.value(0).toStdString();
    // The next entry of the same archive is still imported.
    EXPECT_EQ(result.imported, 1);
    EXPECT_EQ(TestUtil::await(allConversations()).size(), 1);
}

TEST_F(ChatImport, AChatWhoseConversationCannotBeStoredLeavesNoMessages)
{
    ChatImportService service;
    // The conversation's id comes from this clock, not from the chat's "Created" line, so at 5000
    // ms the import will ask for "5000_import".
    service.setClock([] { return Timestamp::fromMillisecondsSinceEpoch(5'000); });
    // Taken: the id the next save would use.
    DatabaseService db;
    TestUtil::await(db.insertConversation(ChatConversation{.id = u"5000_import"_qs, .title = u"taken"_qs}));
    const QString md = writeImportFile(root(), u"chat.md"_qs, kTwoTurns);
    const ImportResult result = TestUtil::await(service.importFiles({md}));
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(result.errors.value(0).startsWith(u"Error reading chat.md: ")) << result.errors.value(0).toStdString();
    // The table is empty because the conversation stored above has no messages either. A count of
    // 2 would mean that the import left messages without a conversation.
    EXPECT_EQ(TestUtil::await(messageRowCount()), 0);
}

// The parser reads the text in place, a section at a time; the grammar's
// corners stay as they were: a header of more than 20 lines, lines before
// the first section, old Mac line ends, a heading as the very last line.
TEST_F(ChatImport, SectionsAreReadInPlaceWithTheGrammarsCorners)
{
    ChatImportService service;
    // Flattens a parsed chat into its title followed by "role: content" strings, so that one
    // comparison covers number, order and text of the messages.
    const auto contents = [&](const QString &text) {
        QStringList out;
        const std::optional<ParsedImportChat> chat = service._parseLmStudioMarkdown(text);
        if (!chat) return QStringList{u"<none>"_qs};
        out.append(chat->title);
        for (const ChatMessage &m : chat->messages)
            out.append(m.role + u": " + m.content);
        return out;
    };
    QString longHeader = u"# Long\n"_qs;
    for (int i = 0; i < 25; ++i)
        longHeader += u"Model: m" + QString::number(i) + u"\n";
    // None of the 25 model lines nor "ignored" ends up in a message: text before the first section
    // belongs to the header, however long it is.
    EXPECT_EQ(contents(longHeader + u"ignored\n## User\nhi"_qs), (QStringList{u"Long"_qs, u"user: hi"_qs}));
    // A lone carriage return ends a line here, and the message text comes out with "\n" instead.
    EXPECT_EQ(contents(u"# Mac\r## User\rone\rtwo\r## Assistant\rthree"_qs),
              (QStringList{u"Mac"_qs, u"user: one\ntwo"_qs, u"assistant: three"_qs}));
    // The closing heading opens a section without a body, which gives no message.
    EXPECT_EQ(contents(u"# T\n## User\nq\n## Assistant"_qs), (QStringList{u"T"_qs, u"user: q"_qs}));
    // Replies merge across the tool section, and the empty reply adds nothing, not even a blank
    // line at the end of "b".
    EXPECT_EQ(contents(u"# T\n## Assistant\na\n## Assistant\nb\n## Tool\nt\n## Assistant\n\n## User\nu\n"_qs),
              (QStringList{u"T"_qs, u"assistant: a\n\nb"_qs, u"user: u"_qs}));
    EXPECT_EQ(contents(QString()), QStringList{u"<none>"_qs});
}

// Past the messages one chat may hold, the file fails with the reason and
// nothing of it is stored; a chat at the cap is stored whole.
TEST_F(ChatImport, AChatPastTheMessageCapFailsWhole)
{
    // Builds the given number of user sections, m0, m1 and so on. User messages in a row are not
    // merged as replies are, so sections and messages are equal in number.
    const auto chatOf = [](int messages) {
        QByteArray text = "# Many\n";
        for (int i = 0; i < messages; ++i)
            text += "## User\nm" + QByteArray::number(i) + "\n";
        return text;
    };
    const QString atCap = writeImportFile(root(), u"cap.md"_qs, chatOf(ChatImportService::kMaxMessagesPerChat));
    const QString over = writeImportFile(root(), u"over.md"_qs, chatOf(ChatImportService::kMaxMessagesPerChat + 1));
    ChatImportService service;
    // The oversized chat goes first, which also shows that its failure does not stop the next
    // file.
    const ImportResult result = TestUtil::await(service.importFiles({over, atCap}));
    EXPECT_EQ(result.imported, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.errors.value(0), u"Error reading over.md: The chat holds more than 10000 messages");
    // Exactly the cap: all of cap.md is there and no row of over.md.
    EXPECT_EQ(TestUtil::await(messageRowCount()), ChatImportService::kMaxMessagesPerChat);
}

// A small zip of many imports cannot fill the store: an archive whose entries
// state more than it may unpack to (a hundred times its size, at least two
// files at the file cap, at most 200 MB) is refused before anything is read,
// and chats past the messages an archive may bring fail while those before stay.
TEST_F(ChatImport, AZipOfManyImportsStopsAtTheArchiveTotals)
{
    const QString dir = root();
    // One byte past the largest total any archive may reach, so both archives that state it are
    // refused, whatever their own size.
    const quint32 pastTotal = quint32(ChatImportService::kMaxArchiveBytes + 1);
    const QString stated =
        writeImportFile(dir, u"stated.zip"_qs, withStatedSize(makeZip({{u"a.md"_qs, kTwoTurns}}), pastTotal));
    // A zip of over 2 MB, whose hundredfold is past the total.
    const QByteArray letters = randomLetters(4 * 1024 * 1024);
    const QString large =
        writeImportFile(dir, u"large.zip"_qs, withStatedSize(makeZip({{u"a.md"_qs, letters}}), pastTotal));
    // Confirms that the letters compressed as poorly as expected; otherwise the 200 MB text
    // checked below would not apply.
    ASSERT_GT(QFileInfo(large).size() * ChatImportService::kMaxArchiveExpansion, ChatImportService::kMaxArchiveBytes);
    QByteArray chat = "# Chat\n";
    const int perChat = ChatImportService::kMaxMessagesPerChat;
    for (int i = 0; i < perChat; ++i)
        chat += "## User\nx\n";
    QList<std::pair<QString, QByteArray>> entries;
    // One chat more than the archive may bring: 100000 / 10000 + 1 is 11. The entries e0.md to
    // e9.md use up the allowance and e10.md fails.
    const int chats = ChatImportService::kMaxArchiveMessages / perChat + 1;
    for (int i = 0; i < chats; ++i)
        entries.append({QStringLiteral("e%1.md").arg(i), chat});
    const QString many = writeImportFile(dir, u"many.zip"_qs, makeZip(entries));

    ChatImportService service;
    const ImportResult result = TestUtil::await(service.importFiles({stated, large, many}));
    EXPECT_EQ(result.imported, chats - 1);
    // Two archives refused whole, and one entry of the third.
    EXPECT_EQ(result.failed, 3);
    EXPECT_EQ(result.errors.value(0), u"Failed to read ZIP: The archive unpacks to more than 40 MB of chats");
    EXPECT_EQ(result.errors.value(1), u"Failed to read ZIP: The archive unpacks to more than 200 MB of chats");
    EXPECT_EQ(result.errors.value(2),
              QStringLiteral("Error in e%1.md: The archive holds more than 100000 messages").arg(chats - 1));
    EXPECT_EQ(TestUtil::await(messageRowCount()), ChatImportService::kMaxArchiveMessages);
}

// Between the floor and the total, a zip may unpack to a hundred times its own
// size: one that states more is refused with that figure, and the same zip with
// its true sizes is read back whole.
TEST_F(ChatImport, AZipMayUnpackToAHundredTimesItsSize)
{
    const QString dir = root();
    // 1.5 MB of letters compress to roughly 0.9 MB, which allows about 90 MB, between the 40 MB
    // floor and the 200 MB total.
    const QByteArray letters = randomLetters(1536 * 1024);
    const QByteArray chat = "# Letters\nModel: qwen-7b\n\n## User\n" + letters + "\n\n## Assistant\nRead.\n";
    const QByteArray zip = makeZip({{u"letters.md"_qs, chat}});
    const qint64 ratioLimit = qint64(zip.size()) * ChatImportService::kMaxArchiveExpansion;
    // The ratio is the bound here, not the floor or the total.
    ASSERT_GT(ratioLimit, ChatImportService::kMinArchiveUnpackBytes);
    ASSERT_LT(ratioLimit, ChatImportService::kMaxArchiveBytes);
    EXPECT_EQ(ChatImportService::archiveUnpackLimit(zip.size()), ratioLimit);
    // States a single byte more than allowed. Its compressed data is the same as in intact.zip, so
    // the stated size alone decides.
    const QString pastRatio = writeImportFile(dir, u"past.zip"_qs, withStatedSize(zip, quint32(ratioLimit + 1)));
    const QString intact = writeImportFile(dir, u"intact.zip"_qs, zip);

    ChatImportService service;
    const ImportResult result = TestUtil::await(service.importFiles({pastRatio, intact}));
    EXPECT_EQ(result.failed, 1);
    // The figure in the text is in whole megabytes, rounded down by the integer division.
    EXPECT_EQ(result.errors.value(0),
              QStringLiteral("Failed to read ZIP: The archive unpacks to more than %1 MB of chats")
                  .arg(ratioLimit / (1024 * 1024)));
    EXPECT_EQ(result.imported, 1);
    const QList<ChatConversation> stored = TestUtil::await(allConversations());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].title, u"Letters");
    const QList<ChatMessage> messages = TestUtil::await(messagesOf(stored[0].id));
    ASSERT_EQ(messages.size(), 2);
    // The letters are plain a to z, so the Latin-1 conversion is exact and the comparison covers
    // the full 1.5 MB.
    EXPECT_EQ(messages[0].content, QString::fromLatin1(letters));
    EXPECT_EQ(messages[1].content, u"Read.");
}

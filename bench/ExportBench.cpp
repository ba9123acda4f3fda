// Chat export and import: one 2,000-message chat (Markdown, code blocks,
// reasoning, attachments) to text, Markdown, note-vault Markdown, JSON and PDF,
// every chat (20 × 100 messages) to one zip, and the import of a 2,000-message
// LM Studio export. Each figure runs beside its reference in the same process:
// the raw read of the same chat(s), or inserting the same messages through
// DatabaseService. "stall_ms" is the longest gap of a 1 ms timer on the calling
// thread while the export ran (target: 16 ms).
#include "BenchMedian.h"
#include "BenchMemory.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/export/ChatFileExport.h"
#include "services/export/ExportService.h"
#include "services/import/ChatImportService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <archive.h>
#include <archive_entry.h>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace
{

QTemporaryDir *g_exportDir = nullptr;
const QString kLongChat = QStringLiteral("long");

template <typename T> T runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

ChatMessage benchMessage(const QString &id, int i)
{
    const bool assistant = i % 2 == 1;
    ChatMessage m{.id = id,
                  .content = assistant
                                 ? QStringLiteral("<think>Weighing the options for step %1.\nThen the code.</think>"
                                                  "## Step %1\n\nHere is **bold** and `inline` text.\n\n"
                                                  "```python\nfor i in range(%1):\n    print(i)\n```\n\n- one\n- two")
                                       .arg(i)
                                 : QStringLiteral("Question %1: how does this *work*?").arg(i),
                  .role = assistant ? QStringLiteral("assistant") : QStringLiteral("user"),
                  .timestamp = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + i * 1000)};
    if (assistant) m.model = QStringLiteral("qwen3-8b");
    if (i % 50 == 0)
        m.fileAttachments = QList<FileAttachment>{FileAttachment{.id = id + u"f", .fileName = u"notes.md"_qs}};
    return m;
}

QList<ChatMessage> benchMessages(const QString &prefix, int count)
{
    QList<ChatMessage> list;
    for (int i = 0; i < count; ++i)
        list.append(benchMessage(prefix + QString::number(i), i));
    return list;
}

void setUp()
{
    if (g_exportDir) return;
    g_exportDir = new QTemporaryDir;
    AppPaths::setRootForTesting(g_exportDir->path());
    DatabaseService db;
    const Timestamp t = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000);
    runTask(db.insertConversationWithMessages(
        ChatConversation{.id = kLongChat, .title = u"A long chat"_qs, .createdAt = t, .updatedAt = t},
        benchMessages(u"l"_qs, 2000)));
    for (int c = 0; c < 20; ++c) {
        const QString id = QStringLiteral("c%1").arg(c);
        runTask(db.insertConversationWithMessages(
            ChatConversation{.id = id, .title = u"Chat " + id, .createdAt = t, .updatedAt = t},
            benchMessages(id + u"_", 100)));
    }
}

// The longest gap of a 1 ms timer while `work` runs its task to the end.
template <typename Work> double longestStallMs(Work work)
{
    QTimer tick;
    QElapsedTimer since;
    double longest = 0;
    since.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    tick.start(1);
    work();
    tick.stop();
    return longest;
}

void BM_RawReadLongChat(benchmark::State &state)
{
    setUp();
    DatabaseService db;
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(db.getMessagesForConversation(kLongChat)).size());
}
BENCHMARK(BM_RawReadLongChat)->Unit(benchmark::kMillisecond);

void BM_ExportLongChat(benchmark::State &state)
{
    setUp();
    DatabaseService db;
    const ChatConversation conversation = runTask(db.getAllConversations()).last();
    const int format = int(state.range(0));
    double stall = 0;
    qint64 pages = 0;
    for (auto _ : state) {
        stall = std::max(
            stall, longestStallMs([&] {
                const QList<ChatMessage> messages = runTask(db.getMessagesForConversation(kLongChat));
                const Timestamp now = Timestamp::now();
                switch (format) {
                case 0:
                    benchmark::DoNotOptimize(ExportService::buildTxt(conversation, messages).size());
                    break;
                case 1:
                    benchmark::DoNotOptimize(ChatFileExport::buildChatMarkdown(conversation, messages, now).size());
                    break;
                case 2:
                    benchmark::DoNotOptimize(ChatFileExport::buildChatObsidian(conversation, messages).size());
                    break;
                case 3:
                    benchmark::DoNotOptimize(ChatFileExport::buildChatJson(conversation, messages, now).size());
                    break;
                default: {
                    ExportService service;
                    const QByteArray pdf = runTask(service.buildPdfBytes(conversation, messages));
                    pages = pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ");
                }
                }
            }));
    }
    // The text builders run in one piece here (the service runs them on the
    // thread pool); only the PDF goes through the service's own steps.
    if (format == 4) {
        state.counters["stall_ms"] = stall;
        state.counters["pages"] = double(pages);
    }
    state.SetLabel(format == 0   ? "txt"
                   : format == 1 ? "markdown"
                   : format == 2 ? "obsidian"
                   : format == 3 ? "json"
                                 : "pdf");
}
BENCHMARK(BM_ExportLongChat)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The figure for the text formats: the raw read and the export (read plus
// build) in turns, 31 rounds each after a warm-up of each, as the ratio of
// their medians, so a loaded machine's swings fall on both sides alike.
void BM_ExportLongChat_RatioOfMedians(benchmark::State &state)
{
    setUp();
    DatabaseService db;
    const ChatConversation conversation = runTask(db.getAllConversations()).last();
    const int format = int(state.range(0));
    const auto exportOnce = [&] {
        const QList<ChatMessage> messages = runTask(db.getMessagesForConversation(kLongChat));
        const Timestamp now = Timestamp::now();
        switch (format) {
        case 0:
            return ExportService::buildTxt(conversation, messages).size();
        case 1:
            return ChatFileExport::buildChatMarkdown(conversation, messages, now).size();
        case 2:
            return ChatFileExport::buildChatObsidian(conversation, messages).size();
        default:
            return qsizetype(ChatFileExport::buildChatJson(conversation, messages, now).size());
        }
    };
    benchmark::DoNotOptimize(exportOnce());
    benchmark::DoNotOptimize(runTask(db.getMessagesForConversation(kLongChat)).size());
    QList<qint64> raw, exported;
    for (auto _ : state) {
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer clock;
            clock.start();
            benchmark::DoNotOptimize(runTask(db.getMessagesForConversation(kLongChat)).size());
            raw.append(clock.nsecsElapsed());
            clock.restart();
            benchmark::DoNotOptimize(exportOnce());
            exported.append(clock.nsecsElapsed());
        }
        state.SetIterationTime(benchMedianMs(exported) / 1e3);
    }
    state.counters["raw_median_ms"] = benchMedianMs(raw);
    state.counters["export_median_ms"] = benchMedianMs(exported);
    state.counters["ratio"] = benchMedianMs(exported) / benchMedianMs(raw);
    state.SetLabel(format == 0 ? "txt" : format == 1 ? "markdown" : format == 2 ? "obsidian" : "json");
}
BENCHMARK(BM_ExportLongChat_RatioOfMedians)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RawReadAllChats(benchmark::State &state)
{
    setUp();
    DatabaseService db;
    for (auto _ : state) {
        for (const ChatConversation &c : runTask(db.getAllConversations()))
            benchmark::DoNotOptimize(runTask(db.getMessagesForConversation(c.id)).size());
    }
}
BENCHMARK(BM_RawReadAllChats)->Unit(benchmark::kMillisecond);

void BM_ZipAllChats(benchmark::State &state)
{
    setUp();
    ExportService service;
    double stall = 0;
    for (auto _ : state)
        stall = std::max(stall, longestStallMs([&] { QFile::remove(runTask(service.exportAllChatsToZip())); }));
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ZipAllChats)->Unit(benchmark::kMillisecond);

QString lmStudioExport(int messages)
{
    QString text = u"# Imported\nModel: qwen3-8b\nCreated: 3/5/2024, 2:07:09 PM\n\n"_qs;
    for (int i = 0; i < messages; ++i)
        text += (i % 2 ? u"## Assistant\n"_qs : u"## User\n"_qs) + benchMessage(QString(), i).content + u"\n\n";
    return text;
}

// The reference of the import: the same messages the import stores (its
// parse of the same export, so the same ids, contents and times) inserted
// through DatabaseService; only the insert is timed. Message ids of an import
// share their export's time, so repeated imports of one file spread their
// rows over the id index: the reference inserts rows of that same shape.
void BM_InsertMessagesThroughTheStore(benchmark::State &state)
{
    setUp();
    DatabaseService db;
    const QString text = lmStudioExport(2000);
    ChatImportService parser;
    // The benchmark library calls this function more than once: ids stay unique
    // across calls, or a second insert would fail on an existing conversation.
    static int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<ParsedImportChat> chat = parser._parseLmStudioMarkdown(text);
        const QString id = QStringLiteral("insert%1").arg(n++);
        QStringList ids;
        for (const ChatMessage &m : chat->messages)
            ids.append(m.id);
        state.ResumeTiming();
        runTask(db.insertConversationWithMessages(ChatConversation{.id = id, .title = chat->title, .messageIds = ids},
                                                  chat->messages));
    }
}
BENCHMARK(BM_InsertMessagesThroughTheStore)->Unit(benchmark::kMillisecond);

void BM_ImportMarkdownExport(benchmark::State &state)
{
    setUp();
    const QString path = g_exportDir->path() + u"/import.md";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(lmStudioExport(2000).toUtf8());
    file.close();
    ChatImportService service;
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(service.importFiles({path})).imported);
}
BENCHMARK(BM_ImportMarkdownExport)->Unit(benchmark::kMillisecond);

// Peak memory of imports at and past the caps: one Markdown file just under
// the file cap made of the smallest sections (refused for its message count,
// or, before that cap, parsed whole), the largest file the caps allow (the
// most messages a chat may hold, filling the file), and a zip of many chats
// up to the archive's total. "peak_mb" is the peak resident memory above the
// start of the import; "store_mb" what the chat store grew by.
QString writeBenchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = g_exportDir->path() + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

double storeMb()
{
    const QString db = DatabaseService::databasePath();
    return double(QFileInfo(db).size() + QFileInfo(db + u"-wal").size()) / (1024.0 * 1024.0);
}

void reportImport(benchmark::State &state, const QString &path)
{
    ImportResult result;
    double peak = 0;
    double grown = 0;
    for (auto _ : state) {
        const double before = storeMb();
        ChatImportService service;
        BenchMemory::PeakGrowth growth;
        result = runTask(service.importFiles({path}));
        peak = growth.mb();
        grown = storeMb() - before;
    }
    state.counters["peak_mb"] = peak;
    state.counters["store_mb"] = grown;
    state.counters["imported"] = result.imported;
    state.counters["failed"] = result.failed;
}

QByteArray markdownOfSections(qint64 bytes, qsizetype bodyChars)
{
    QByteArray text = "# Many\n\n";
    const QByteArray user = "## User\n" + QByteArray(bodyChars, 'q') + "\n";
    const QByteArray assistant = "## Assistant\n" + QByteArray(bodyChars, 'a') + "\n";
    text.reserve(bytes);
    for (qint64 i = 0; text.size() + assistant.size() <= bytes; ++i)
        text += i % 2 ? assistant : user;
    return text;
}

void BM_ImportSmallestSectionsFile(benchmark::State &state)
{
    setUp();
    reportImport(state,
                 writeBenchFile(u"sections.md"_qs, markdownOfSections(ChatImportService::kMaxFileBytes - 64, 1)));
}
BENCHMARK(BM_ImportSmallestSectionsFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportLargestAllowedFile(benchmark::State &state)
{
    setUp();
    // Sections a little longer than the file cap over the message cap: as
    // many messages as fit, just under both caps.
    const qsizetype body = qsizetype(ChatImportService::kMaxFileBytes / ChatImportService::kMaxMessagesPerChat);
    reportImport(state,
                 writeBenchFile(u"largest.md"_qs, markdownOfSections(ChatImportService::kMaxFileBytes - 64, body)));
}
BENCHMARK(BM_ImportLargestAllowedFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportZipUpToItsTotal(benchmark::State &state)
{
    setUp();
    const QString path = g_exportDir->path() + u"/many.zip";
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open_filename(zip, QFile::encodeName(path).constData());
    // Messages of 2.4 KB, the users' of letters deflate shrinks little (a zip
    // may unpack to a hundred times its size): the entries fill the archive's
    // total with fewer messages than its cap.
    QByteArray chat =
        markdownOfSections(ChatImportService::kMaxArchiveBytes / ChatImportService::kMaxArchiveEntries - 64, 2400);
    quint32 seed = 11;
    for (char &c : chat) {
        if (c != 'q') continue;
        seed = seed * 1664525u + 1013904223u;
        c = char('b' + (seed >> 24) % 24);
    }
    for (int i = 0; i < ChatImportService::kMaxArchiveEntries; ++i) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, QByteArray("chat" + QByteArray::number(i) + ".md").constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, chat.size());
        archive_write_header(zip, entry);
        archive_write_data(zip, chat.constData(), size_t(chat.size()));
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    state.counters["zip_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    reportImport(state, path);
}
BENCHMARK(BM_ImportZipUpToItsTotal)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_exportDir;
    return 0;
}

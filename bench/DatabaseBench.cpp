// Conversation database: our DatabaseService beside the same statements through the
// raw sqlite3 C API, on 1,000 conversations and 100,000 messages. Each pair runs
// in the same process on the same file, so the ratio shows the wrapper's and the
// record mapping's cost. Also the chat engine's preview refresh on that list.
// The heap is set up as the app's launcher sets it up (PARVEL_BENCH_GLIBC_HEAP=1
// keeps glibc's defaults instead).
#include "HeapSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

namespace
{

// Must stay above 1: fill divides by one less than this to share out the messages.
constexpr int kConversations = 1000;
constexpr int kMessages = 100000;
constexpr int kOpenedMessages = 500; // messages of the conversation that is opened

QTemporaryDir *g_dir = nullptr;
// Opened at the end of fill and closed by main once the benchmarks have run.
sqlite3 *g_raw = nullptr; // a second connection for the raw side

// Blocks the caller until the coroutine has finished, turning an event loop while it waits, then
// hands back the result. It therefore needs the application object that main creates first.
template <typename T> T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<void> &&task)
{
    QCoro::waitFor(std::move(task));
}

// The adjacent literals join into one line of JSON. fill stores it on every assistant row and the
// raw partial save binds the same text.
const char *const kStats =
    R"({"tokens_per_second":42.5,"time_to_first_token":null,"time_to_first_token_seconds":0.21,)"
    R"("generation_time":3.2,"stop_reason":"eosFound","input_tokens":812,)"
    R"("total_output_tokens":136,"reasoning_output_tokens":null,"model_load_time_seconds":null})";

// Fills the database through the service's own connection and opens the raw one last. It creates
// no tables, so they must exist once service.database() has finished.
void fill()
{
    DatabaseService service;
    SqliteDatabase &db = *run(service.database());
    // One transaction around all 101,000 inserts; without it each insert would commit on its own.
    db.exec("BEGIN");
    // ?3 is used twice, so a conversation starts with equal created and updated times. Those times
    // are 1 s apart from one conversation to the next, which puts c999 first when sorted by newest
    // update.
    auto conv = db.prepare("INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings) "
                           "VALUES (?1, ?2, ?3, ?3, '[]', '{}')");
    for (int c = 0; c < kConversations; ++c) {
        // The statement is reused for every row, and SQLite refuses new bindings on one that has
        // been stepped but not reset.
        conv->reset();
        conv->bind(1, QStringLiteral("c%1").arg(c));
        conv->bind(2, QStringLiteral("Conversation number %1").arg(c));
        conv->bind(3, qint64(1700000000000LL + c * 1000LL));
        conv->run();
    }
    auto msg = db.prepare("INSERT INTO messages (id, content, role, timestamp, model, stats, conversation_id) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // 180 + 32 = 212 characters, all ASCII, so the length is the same in UTF-8.
    const QString content = QString(180, u'x') + QStringLiteral(" and some more words at the end.");
    // Integer division: 99,500 / 999 gives 99 messages for each conversation from c1 to c998. The
    // last one takes what is left, 100,000 - 500 - 998 × 99 = 698, so the total comes out exact.
    const int rest = (kMessages - kOpenedMessages) / (kConversations - 1);
    int written = 0;
    for (int c = 0; c < kConversations; ++c) {
        const int count = c == 0 ? kOpenedMessages : (c == kConversations - 1 ? kMessages - written : rest);
        for (int i = 0; i < count; ++i, ++written) {
            // Odd positions are replies, so m5_1 and m6_1, which the partial save benchmarks
            // update, are assistant rows with a model and stats.
            const bool assistant = i % 2 == 1;
            msg->reset();
            msg->bind(1, QStringLiteral("m%1_%2").arg(c).arg(i));
            msg->bind(2, content);
            msg->bind(3, assistant ? QStringLiteral("assistant") : QStringLiteral("user"));
            // Times are unique within a conversation, so ordering by timestamp has no ties there.
            // Message 1 of c5 gets 1700000005001.
            msg->bind(4, qint64(1700000000000LL + c * 1000LL + i));
            if (assistant) {
                msg->bind(5, QStringLiteral("qwen3-8b"));
                msg->bindUtf8(6, kStats);
            } else {
                // Bindings survive a reset, so without these nulls a user row would inherit the
                // model and stats of the reply before it.
                msg->bindNull(5);
                msg->bindNull(6);
            }
            msg->bind(7, QStringLiteral("c%1").arg(c));
            msg->run();
        }
    }
    db.exec("COMMIT");
    // Opened after the commit, so this connection sees all rows. Without the create flag a wrong
    // path fails instead of producing an empty database.
    sqlite3_open_v2(DatabaseService::databasePath().toUtf8().constData(), &g_raw, SQLITE_OPEN_READWRITE, nullptr);
    // Both settings belong to a connection and not to the file, so the raw one has to be given
    // them itself.
    sqlite3_exec(g_raw, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
}

// The caller owns the statement and must finalize it. The persistent flag tells SQLite that it
// will be kept and reused many times; if the SQL cannot be prepared, the result is null.
sqlite3_stmt *prepareRaw(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v3(g_raw, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

// Reads every column of the current row the way a caller of the C API would:
// numbers as integers, texts as QStrings.
void consumeRow(sqlite3_stmt *stmt, qint64 &sink)
{
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
            sink += sqlite3_column_int64(stmt, i);
        } else if (const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))) {
            // A NULL column yields a null text pointer and adds nothing. The byte count is asked
            // for after the text, so it is the length of the UTF-8 form; building the QString puts
            // the conversion into the measured cost.
            sink += QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)).size();
        }
    }
}

// Of these 19 columns fill writes only the first six.
const char *const kMessageSelect =
    "SELECT id, content, role, timestamp, model, stats, model_info, runtime_info, usage, image_urls, "
    "file_attachments, response_id, image_prompt, generated_image_paths, generated_image_info, participant_id, "
    "expression, alternatives, alternative_index FROM messages WHERE conversation_id = ?1 ORDER BY timestamp ASC";

// 1. Opening a conversation of 500 messages ------------------------------------

void BM_OpenConversation_Ours(benchmark::State &state)
{
    // Created outside the loop, so its construction is not timed.
    DatabaseService db;
    for (auto _ : state) {
        const QList<ChatMessage> messages = run(db.getMessagesForConversation(QStringLiteral("c0")));
        benchmark::DoNotOptimize(messages.size());
    }
}

void BM_OpenConversation_Raw(benchmark::State &state)
{
    // Prepared once for all iterations, so the figure covers binding, stepping and reading but no
    // SQL parsing.
    sqlite3_stmt *stmt = prepareRaw(kMessageSelect);
    qint64 sink = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "c0", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            consumeRow(stmt, sink);
        // Rewinds the statement; the next iteration could not bind or start from the first row
        // otherwise.
        sqlite3_reset(stmt);
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(stmt);
}

// The chat engine's refresh of the list previews of the first 40 chats, as the
// list does after a load or a stored reply: CPU time on the calling (UI) thread.
void BM_RefreshPreviewsFirst40(benchmark::State &state)
{
    // Declared before the provider that is given its address, so it is destroyed after it.
    DatabaseService db;
    ChatProvider chat;
    chat.setDatabaseService(&db);
    run(chat.loadConversations(true));
    // Counts only the CPU time of the calling thread: waiting and work on other threads are left
    // out, which a wall clock would include.
    const auto threadCpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    double worstMs = 0;
    for (auto _ : state) {
        const double before = threadCpuNs();
        run(chat.refreshAssistantPreviews());
        const double ms = (threadCpuNs() - before) / 1e6;
        worstMs = std::max(worstMs, ms);
        // The library expects seconds: 1.5 ms is passed as 0.0015.
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ui_thread_ms"] = worstMs;
    // A flag, not a count: 1 if a preview is held for the newest or the oldest chat as filled, 0
    // if the refresh left neither.
    state.counters["previews"] = double(chat.assistantPreviewFor(QStringLiteral("c999")).has_value() ||
                                        chat.assistantPreviewFor(QStringLiteral("c0")).has_value());
}
// Registered ahead of the list at the end of the file, so by default it runs before the benchmarks
// that insert and update rows.
BENCHMARK(BM_RefreshPreviewsFirst40)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// 2. The conversation list with previews ----------------------------------------

void BM_ConversationListWithPreviews_Ours(benchmark::State &state)
{
    // One coroutine per list, as the home screen awaits it, so the harness's
    // event loop per call is not measured 1,000 times. The previews are read
    // for the whole list at once, as the chat engine's list refresh does.
    auto load = []() -> QCoro::Task<qsizetype> {
        DatabaseService db;
        const QList<ChatConversation> list = co_await db.getAllConversations();
        QStringList ids;
        ids.reserve(list.size());
        for (const ChatConversation &c : list)
            ids.append(c.id);
        // One call for all ids. A chat without a preview has an empty optional and adds 0 to the
        // total.
        const QHash<QString, std::optional<QString>> previews = co_await db.getLastAssistantPreviews(ids);
        qsizetype total = 0;
        for (const std::optional<QString> &preview : previews)
            total += preview.value_or(QString()).size();
        co_return total;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(run(load()));
}

// Runs the preview query once per listed conversation, so one pass over 1,000 chats takes 1,001
// statement runs, where the service is asked for all previews in one call.
void BM_ConversationListWithPreviews_Raw(benchmark::State &state)
{
    sqlite3_stmt *list =
        prepareRaw("SELECT id, title, created_at, updated_at, message_ids, settings, folder_id, "
                   "last_response_id, parent_conversation_id FROM conversations ORDER BY updated_at DESC");
    sqlite3_stmt *preview = prepareRaw("SELECT content FROM messages WHERE conversation_id = ?1 AND role = "
                                       "'assistant' ORDER BY timestamp DESC LIMIT 1");
    qint64 sink = 0;
    for (auto _ : state) {
        while (sqlite3_step(list) == SQLITE_ROW) {
            consumeRow(list, sink);
            // The id's memory belongs to the list statement and lasts only until that one steps
            // on, so SQLite is told to take its own copy.
            sqlite3_bind_text(preview, 1, reinterpret_cast<const char *>(sqlite3_column_text(list, 0)), -1,
                              SQLITE_TRANSIENT);
            // LIMIT 1 allows one row at most, so a single step is enough; a chat without a reply
            // adds nothing. The reset after it is needed in both cases before the next bind.
            if (sqlite3_step(preview) == SQLITE_ROW) consumeRow(preview, sink);
            sqlite3_reset(preview);
        }
        sqlite3_reset(list);
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(list);
    sqlite3_finalize(preview);
}

// 3. insertMessage ----------------------------------------------------------------

void BM_InsertMessage_Ours(benchmark::State &state)
{
    DatabaseService db;
    qint64 n = 0;
    for (auto _ : state) {
        ChatMessage m{.id = QStringLiteral("ins_ours_%1").arg(++n),
                      .content = QStringLiteral("A new question from the user"),
                      .role = QStringLiteral("user"),
                      .timestamp = Timestamp::fromMillisecondsSinceEpoch(1800000000000LL + n)};
        // The service writes to c7 and the raw side to c8, with different id prefixes, so neither
        // touches the other's rows.
        benchmark::DoNotOptimize(run(db.insertMessage(m, QStringLiteral("c7"))));
    }
}

// No transaction is opened, so every insert commits by itself and that commit is part of the time.
void BM_InsertMessage_Raw(benchmark::State &state)
{
    // The counter starts again whenever the library calls this function, so ids such as ins_raw_1
    // come back; OR REPLACE lets the later insert take the place of the earlier row.
    sqlite3_stmt *stmt = prepareRaw(
        "INSERT OR REPLACE INTO messages (content, model, stats, model_info, runtime_info, usage, image_urls, "
        "file_attachments, image_prompt, generated_image_paths, generated_image_info, expression, alternatives, "
        "alternative_index, id, role, timestamp, response_id, participant_id, conversation_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
    qint64 n = 0;
    for (auto _ : state) {
        const QByteArray id = "ins_raw_" + QByteArray::number(++n);
        const QByteArray content = QStringLiteral("A new question from the user").toUtf8();
        sqlite3_bind_text(stmt, 1, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        // Parameters 2 to 14 are the optional columns, from model to alternative_index, which a
        // plain user question leaves empty.
        for (int i = 2; i <= 14; ++i)
            sqlite3_bind_null(stmt, i);
        sqlite3_bind_text(stmt, 15, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 16, "user", -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 17, 1800000000000LL + n);
        sqlite3_bind_null(stmt, 18);
        sqlite3_bind_null(stmt, 19);
        sqlite3_bind_text(stmt, 20, "c8", -1, SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// 4. The partial save of a streaming reply (updateMessage) ------------------------

void BM_PartialSaveUpdateMessage_Ours(benchmark::State &state)
{
    DatabaseService db;
    // value() throws if the row is missing; fill wrote m5_1 as the second message of c5.
    ChatMessage m = run(db.getMessage(QStringLiteral("m5_1"))).value();
    QString text;
    for (auto _ : state) {
        // Every save rewrites the whole content, which grows by 6 characters a turn: 6,000 after
        // 1,000 iterations. The average therefore depends on how many iterations ran.
        text += QStringLiteral("token ");
        m.content = text;
        run(db.updateMessage(m));
    }
}

// One save takes three statements: rewrite the message, look up its conversation, then move that
// conversation's time forward. The two writes commit separately, as no transaction surrounds them.
void BM_PartialSaveUpdateMessage_Raw(benchmark::State &state)
{
    sqlite3_stmt *update = prepareRaw(
        "UPDATE messages SET content = ?1, model = ?2, stats = ?3, model_info = ?4, runtime_info = ?5, usage = ?6, "
        "image_urls = ?7, file_attachments = ?8, image_prompt = ?9, generated_image_paths = ?10, "
        "generated_image_info = ?11, expression = ?12, alternatives = ?13, alternative_index = ?14 WHERE id = ?15");
    sqlite3_stmt *owner = prepareRaw("SELECT conversation_id FROM messages WHERE id = ?1");
    // MAX keeps the time from moving backwards. SQLite's two-argument MAX is NULL as soon as one
    // argument is, so a missing time is first turned into 0.
    sqlite3_stmt *touch =
        prepareRaw("UPDATE conversations SET updated_at = MAX(COALESCE(updated_at, 0), ?1) WHERE id = ?2");
    QString text;
    for (auto _ : state) {
        text += QStringLiteral("token ");
        const QByteArray content = text.toUtf8();
        sqlite3_bind_text(update, 1, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, "qwen3-8b", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, kStats, -1, SQLITE_STATIC);
        for (int i = 4; i <= 14; ++i)
            sqlite3_bind_null(update, i);
        sqlite3_bind_text(update, 15, "m6_1", -1, SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_bind_text(owner, 1, "m6_1", -1, SQLITE_STATIC);
        // Takes a copy of the id, because the column's text is gone once the owner statement is
        // reset.
        QByteArray conversation;
        if (sqlite3_step(owner) == SQLITE_ROW)
            conversation = reinterpret_cast<const char *>(sqlite3_column_text(owner, 0));
        sqlite3_reset(owner);
        sqlite3_bind_int64(touch, 1, QDateTime::currentMSecsSinceEpoch());
        sqlite3_bind_text(touch, 2, conversation.constData(), int(conversation.size()), SQLITE_TRANSIENT);
        sqlite3_step(touch);
        sqlite3_reset(touch);
    }
    sqlite3_finalize(update);
    sqlite3_finalize(owner);
    sqlite3_finalize(touch);
}

// 5. Fingerprints of all conversations ---------------------------------------------

void BM_Fingerprints_Ours(benchmark::State &state)
{
    DatabaseService db;
    for (auto _ : state)
        benchmark::DoNotOptimize(run(db.messageFingerprints()).size());
}

// Scans the messages and yields one row per conversation that has any. As filled, c0 gives a count
// of 500, a latest time of 1700000000499 and a content length of 500 × 212 = 106,000. COALESCE
// turns sums over nothing but NULLs into 0.
void BM_Fingerprints_Raw(benchmark::State &state)
{
    sqlite3_stmt *stmt = prepareRaw(
        "SELECT conversation_id AS cid, COUNT(*) AS n, MAX(timestamp) AS t, SUM(LENGTH(content)) AS c, "
        "SUM(LENGTH(COALESCE(generated_image_paths, ''))) AS g, SUM(LENGTH(COALESCE(alternatives, ''))) AS a, "
        "SUM(COALESCE(alternative_index, 0)) AS ai, SUM(LENGTH(COALESCE(stats, ''))) AS s "
        "FROM messages GROUP BY conversation_id");
    qint64 sink = 0;
    for (auto _ : state) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            consumeRow(stmt, sink);
        sqlite3_reset(stmt);
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(stmt);
}

} // namespace

// By default benchmarks run in the order registered: the reads of c0 and the list come before any
// insert, and both fingerprint runs come after, so they cover the inserted rows too.
BENCHMARK(BM_OpenConversation_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenConversation_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConversationListWithPreviews_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationListWithPreviews_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertMessage_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertMessage_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartialSaveUpdateMessage_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartialSaveUpdateMessage_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fingerprints_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fingerprints_Raw)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Runs before the application object and the database exist, so their allocations already use
    // these settings. The variable counts as set even when its value is empty.
    if (!qEnvironmentVariableIsSet("PARVEL_BENCH_GLIBC_HEAP")) HeapSettings::apply();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // Must come before fill, which opens the database under this root.
    AppPaths::setRootForTesting(dir.path());
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both connections are closed before main returns, as the temporary directory holding the
    // database is deleted when dir goes out of scope.
    sqlite3_close_v2(g_raw);
    DatabaseService::closeForTesting();
    return 0;
}

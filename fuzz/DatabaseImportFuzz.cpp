// A whole chat database from outside: the export map a backup holds, imported
// over the stored rows, or the bytes of a database file (one starting with
// SQLite's header) opened as the app's own. Either way every row is then read
// as the app reads it. An import either fails and leaves the rows as they were,
// or succeeds, reads back as the chat list and the chats read it, and exports
// a map that imports to the same map again.

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "models/GeneratedImageLibraryItem.h"
#include "providers/chat/InterruptedTurns.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteError.h"
#include "support/FuzzSupport.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace
{

using OrderedJson = nlohmann::ordered_json;

// Failures a hostile database may cause: SQLite refusing a row or a file, a
// stored value the readers cannot take, a map of the wrong shape. Anything
// else escaping the storage code is a finding.
template <typename Body> QCoro::Task<bool> refusedOrDone(Body body)
{
    try {
        co_await body();
        co_return true;
    } catch (const SqliteError &) {
    } catch (const JsonFormatError &) {
    } catch (const std::invalid_argument &) {
    } catch (const std::exception &error) {
        std::fprintf(stderr, "unexpected failure: %s\n", error.what());
        std::abort();
    }
    co_return false;
}

// Reads every row the way the screens do.
QCoro::Task<void> readEverything(DatabaseService &db)
{
    // The start-up pass runs first, as at every start, over whatever the rows hold.
    co_await InterruptedTurns::markAtStart(db);
    const QList<ChatConversation> conversations = co_await db.getAllConversations();
    co_await db.getAllFolders();
    QStringList ids;
    for (const ChatConversation &conversation : conversations) {
        ids.append(conversation.id);
        const QList<ChatMessage> messages = co_await db.getMessagesForConversation(conversation.id);
        for (const ChatMessage &message : messages)
            co_await db.getGeneratedImagePaths(message.id);
        co_await db.getLastAssistantPreview(conversation.id);
    }
    co_await db.getLastAssistantPreviews(ids);
    co_await db.messageFingerprints();
    co_await db.listGeneratedImageLibraryItems();
}

// After an accepted import the chat list, the folders and every chat read:
// an import checks its rows as the app reads them before it replaces any.
QCoro::Task<void> readTheListsOrAbort(DatabaseService &db)
{
    try {
        const QList<ChatConversation> conversations = co_await db.getAllConversations();
        co_await db.getAllFolders();
        for (const ChatConversation &conversation : conversations)
            co_await db.getMessagesForConversation(conversation.id);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "an accepted import does not read: %s\n", error.what());
        std::abort();
    }
}

QCoro::Task<void> importMapOnce(OrderedJson data)
{
    DatabaseService db;
    const OrderedJson before = co_await db.exportAllData();
    const bool imported = co_await refusedOrDone([&]() { return db.importAllData(data); });
    const OrderedJson after = co_await db.exportAllData();
    if (!imported) {
        // All or nothing: a refused import changes no row.
        if (after != before) std::abort();
        co_return;
    }
    co_await readTheListsOrAbort(db);
    co_await refusedOrDone([&]() { return readEverything(db); });
    co_await db.importAllData(after);
    if (co_await db.exportAllData() != after) std::abort();
}

// An exception escaping a task would leave waitFor waiting for ever.
template <typename Task> QCoro::Task<void> orAbort(Task task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "unexpected failure: %s\n", error.what());
        std::abort();
    }
}

void removeDatabaseFiles(const QString &path)
{
    for (const QString &file : QStringList{path, path + "-wal", path + "-shm"})
        QFile::remove(file);
}

QCoro::Task<void> openFile(QByteArrayView bytes)
{
    DatabaseService::closeForTesting();
    const QString path = DatabaseService::databasePath();
    removeDatabaseFiles(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size()) std::abort();
    file.close();
    DatabaseService db;
    co_await refusedOrDone([&]() -> QCoro::Task<void> {
        co_await db.exportAllData();
        co_await readEverything(db);
    });
    // The next map goes into a fresh database of our own.
    DatabaseService::closeForTesting();
    removeDatabaseFiles(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    static QTemporaryDir root;
    static const bool rooted = [] {
        if (!root.isValid()) std::abort();
        AppPaths::setRootForTesting(root.path());
        QDir().mkpath(AppPaths::databasesDir());
        return true;
    }();
    (void)rooted;

    static constexpr char kSqliteHeader[] = "SQLite format 3";
    if (size >= sizeof kSqliteHeader && std::memcmp(data, kSqliteHeader, sizeof kSqliteHeader) == 0) {
        QCoro::waitFor(orAbort(openFile(Fuzz::bytes(data, size))));
        return 0;
    }
    OrderedJson map = JsonInput::parse(Fuzz::view(data, size), false);
    if (map.is_discarded()) return 0;
    QCoro::waitFor(orAbort(importMapOnce(std::move(map))));
    return 0;
}

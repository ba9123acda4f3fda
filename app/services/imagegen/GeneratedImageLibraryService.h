#pragma once

#include "models/GeneratedImageLibraryItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class DatabaseService;
struct ChatMessage;

// Every generated picture and video: those the messages name (resolved to the
// current images folder where the stored place is gone) and the files of the
// folder no message names. Deleting rewrites the messages first, then removes
// files, and only files inside the images folder.
class GeneratedImageLibraryService
{
public:
    explicit GeneratedImageLibraryService(DatabaseService &database) : m_database(database) {}

    // Newest first.
    QCoro::Task<QList<GeneratedImageLibraryItem>> listAll();
    // The number of files deleted. Throws when a message cannot be read or
    // written (then no file has been touched).
    QCoro::Task<int> deleteItems(QList<GeneratedImageLibraryItem> items);

    static QString imagesDirectory();
    static QString resolvePath(const QString &path);
    // True for a plain file (not a link) directly inside the images folder.
    static bool isDeletableGeneratedFile(const QString &path);

private:
    DatabaseService &m_database;
};

// The file name that identifies a generated file ("" for a path ending in "/").
QString generatedFileKey(const QString &path);
QString generatedItemFileName(const GeneratedImageLibraryItem &item);
std::optional<QString> generatedItemDisplayPrompt(const GeneratedImageLibraryItem &item);

QList<GeneratedImageLibraryItem> libraryItemsFromMessages(const QList<ChatMessage> &messages,
                                                          const QString &conversationId,
                                                          const std::optional<QString> &conversationTitle);
// The message without the images whose file key is in `keys`; none when nothing changes.
std::optional<ChatMessage> stripGeneratedImageFiles(const ChatMessage &message, const QSet<QString> &keys);
QList<ChatMessage> applyGeneratedImageDeletes(const QList<ChatMessage> &messages,
                                              const QList<GeneratedImageLibraryItem> &items);

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ChatMessage;

// Which files travel with home sync and how their paths read on the wire. A wire
// path is relative to the documents folder and lies under "images",
// "generated_images" or "attachments", so it names the same file on both sides
// and can never reach outside that folder. Pure: nothing here touches the disk.
class HomeSyncFiles
{
public:
    static constexpr qint64 kMaxFileBytes = 8388608;
    static constexpr qint64 kMaxBase64PerSnapshot = 41943040;
    static constexpr qint64 kMaxFileBase64 = 11184812;
    static constexpr int kMaxWirePathLength = 400;
    static constexpr int kMaxLocalPathLength = 1024;

    struct Entry {
        QString path;
        qint64 size = 0;
    };
    struct Plan {
        QStringList sendNow;
        QStringList deferred;
        QStringList refused;
    };

    // The trimmed path when it is a wire path, else nothing.
    static std::optional<QString> sanitize(const std::optional<QString> &text);
    // A stored path (relative, inside the documents folder, or from another
    // device's documents folder) as a wire path; nothing for URLs and paths elsewhere.
    static std::optional<QString> wirePath(const std::optional<QString> &path, const QString &documentsDir);
    // The wire paths the messages point to, each once, in message order.
    static QStringList referencedPaths(const QList<ChatMessage> &messages, const QString &documentsDir);
    // Splits files into those sent now (within the Base64 budget), those left for
    // a later snapshot and those that never travel (empty or too large).
    static Plan plan(const QList<Entry> &entries);
    // Base64 characters of a file of `size` bytes.
    static qint64 base64Length(qint64 size) { return 4 * ((size + 2) / 3); }
};

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class CloudBackend;

// One downloadable voice pack of the shared catalogue ("voice_catalog").
struct VoiceCatalogEntry {
    QString id;
    QString name;
    QString engine;
    QString language;
    std::optional<QString> locale;
    QString downloadUrl;
    qint64 sizeBytes = 0;
    bool published = true;
    std::optional<QString> createdAt;

    nlohmann::ordered_json toJson() const;
    static VoiceCatalogEntry fromJson(const QString &id, const nlohmann::ordered_json &data);
    // The time a "createdAt" text names; nothing when it names none.
    static std::optional<QDateTime> createdTimeOf(const QString &text);
};

// The shared voice catalogue: everyone reads it, admins and moderators
// publish and delete entries.
class VoiceCatalogService
{
public:
    // Newest first by "createdAt"; undated entries last, in their order.
    static QList<VoiceCatalogEntry> newestFirst(QList<VoiceCatalogEntry> entries);
    explicit VoiceCatalogService(CloudBackend *backend = nullptr) : m_backend(backend) {}
    static VoiceCatalogService instance();

    // Newest "createdAt" first, entries without it last.
    QCoro::Task<QList<VoiceCatalogEntry>> fetchAll();
    // "Admin or moderator only" for anyone else.
    QCoro::Task<void> publish(VoiceCatalogEntry entry);
    QCoro::Task<void> remove(QString entryId);

private:
    CloudBackend &backend() const;
    QCoro::Task<void> requireCurator();
    CloudBackend *m_backend = nullptr;
};

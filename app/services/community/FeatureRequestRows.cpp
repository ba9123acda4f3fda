#include "services/community/FeatureRequestRows.h"

#include "services/cloud/CloudDocument.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace
{
QVariantMap rowsJsonToVariant(const nlohmann::ordered_json &value)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).object().toVariantMap();
}
} // namespace

namespace FeatureRequestRows
{

QString colorText(quint32 argb)
{
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0'));
}

QVariantList attachmentsToVariant(const QList<FeatureAttachment> &attachments)
{
    QVariantList out;
    for (const FeatureAttachment &a : attachments) {
        out.append(QVariantMap{{QStringLiteral("url"), a.url},
                               {QStringLiteral("storagePath"), a.storagePath.value_or(QString())},
                               {QStringLiteral("contentType"), a.contentType},
                               {QStringLiteral("isImage"), a.isImage()},
                               {QStringLiteral("isLog"), a.isLog()}});
    }
    return out;
}

QVariantMap toVariant(const FeatureRequest &r)
{
    return QVariantMap{
        {QStringLiteral("id"), r.id},
        {QStringLiteral("doc"), rowsJsonToVariant(r.toFirestore())},
        {QStringLiteral("userId"), r.userId},
        {QStringLiteral("submitterName"), r.submitterName.value_or(QString())},
        {QStringLiteral("title"), r.title},
        {QStringLiteral("description"), r.description},
        {QStringLiteral("status"), FeatureStatuses::name(r.status)},
        {QStringLiteral("statusLabel"), FeatureStatuses::shownLabel(r.status)},
        {QStringLiteral("statusColor"), colorText(FeatureStatuses::color(r.status))},
        {QStringLiteral("category"), FeatureCategories::name(r.category)},
        {QStringLiteral("categoryLabel"), FeatureCategories::shownLabel(r.category)},
        {QStringLiteral("voteCount"), r.voteCount},
        {QStringLiteral("commentCount"), r.commentCount},
        {QStringLiteral("hasReply"), r.adminReply.has_value()},
        {QStringLiteral("adminReply"), r.adminReply.value_or(QString())},
        {QStringLiteral("platform"), r.platform.value_or(QString())},
        {QStringLiteral("appVersion"), r.appVersion.value_or(QString())},
        {QStringLiteral("createdAt"), r.createdAt},
    };
}

std::optional<FeatureRequest> fromVariant(const QVariantMap &row)
{
    const QString id = row.value(QStringLiteral("id")).toString();
    const QVariant doc = row.value(QStringLiteral("doc"));
    if (id.isEmpty() || !doc.canConvert<QVariantMap>()) return std::nullopt;
    try {
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(doc.toMap())).toJson(QJsonDocument::Compact);
        CloudDocument document{.id = id, .data = nlohmann::ordered_json::parse(text.toStdString())};
        return FeatureRequest::fromFirestore(document);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QVariantMap commentToVariant(const FeatureComment &c)
{
    return QVariantMap{
        {QStringLiteral("id"), c.id},
        {QStringLiteral("userId"), c.userId},
        {QStringLiteral("authorName"), c.authorName.value_or(QString())},
        {QStringLiteral("content"), c.content},
        {QStringLiteral("isAdmin"), c.isAdmin},
        {QStringLiteral("isModerator"), c.isModerator},
        {QStringLiteral("platform"), c.platform.value_or(QString())},
        {QStringLiteral("appVersion"), c.appVersion.value_or(QString())},
        {QStringLiteral("createdAt"), c.createdAt},
    };
}

} // namespace FeatureRequestRows

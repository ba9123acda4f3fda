/*
 * Builds, edits, stores and labels saved server profiles. toMap and fromMap are the two halves of
 * storage: kind and cloud type travel as names and absent optionals as null, and reading replaces
 * most unusable values with defaults. Two factories make profiles with fixed ids, copyWith yields
 * an edited copy, and the label methods choose their text from kind, cloud type, name and address.
 */
#include "ServerProfile.h"

#include "l10n/L10nText.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

QString ServerProfile::kindName(ServerProfileKind kind)
{
    switch (kind) {
    case ServerProfileKind::onDevice:
        return QStringLiteral("onDevice");
    case ServerProfileKind::usb:
        return QStringLiteral("usb");
    case ServerProfileKind::cloud:
        return QStringLiteral("cloud");
    // Leaves the switch so that the final return serves both lmStudio and a value outside the
    // enumerators.
    case ServerProfileKind::lmStudio:
        break;
    }
    return QStringLiteral("lmStudio");
}

std::optional<ServerProfileKind> ServerProfile::kindFromName(const QString &name)
{
    // A new kind must join this list too; otherwise its stored name gives none here and fromMap
    // loads it as lmStudio.
    for (auto k :
         {ServerProfileKind::onDevice, ServerProfileKind::lmStudio, ServerProfileKind::usb, ServerProfileKind::cloud})
        if (kindName(k) == name) return k;
    return std::nullopt;
}

// The id is the same on every call but lastUsedAt may differ, and operator== compares both, so
// look for this profile by id and not by equality.
ServerProfile ServerProfile::onDevice(const std::optional<QDateTime> &lastUsedAt)
{
    ServerProfile p;
    p.id = QStringLiteral("on_device");
    p.name = QStringLiteral("Run AI on this device");
    p.kind = ServerProfileKind::onDevice;
    p.lastUsedAt = lastUsedAt.value_or(QDateTime::currentDateTime());
    return p;
}

ServerProfile ServerProfile::usb()
{
    ServerProfile p;
    p.id = QStringLiteral("lm_studio_usb");
    p.name = QStringLiteral("LM Studio via USB");
    p.kind = ServerProfileKind::usb;
    p.lastUsedAt = QDateTime::currentDateTime();
    return p;
}

ServerProfile ServerProfile::copyWith(const Changes &c) const
{
    ServerProfile p = *this;
    if (c.name) p.name = *c.name;
    // The flag is tested first and wins over a value given with it. It exists because none already
    // means "keep" and so cannot also mean "remove".
    if (c.clearBaseUrl)
        p.baseUrl.reset();
    else if (c.baseUrl)
        p.baseUrl = c.baseUrl;
    if (c.clearApiKey)
        p.apiKey.reset();
    else if (c.apiKey)
        p.apiKey = c.apiKey;
    if (c.clearCustomHeaders)
        p.customHeaders.reset();
    else if (c.customHeaders)
        p.customHeaders = c.customHeaders;
    if (c.customHeadersEnabled) p.customHeadersEnabled = *c.customHeadersEnabled;
    if (c.lastUsedAt) p.lastUsedAt = *c.lastUsedAt;
    return p;
}

namespace
{
json optText(const std::optional<QString> &v)
{
    return v ? json(v->toStdString()) : json(nullptr);
}

// A missing key, a null and a value of another type all give none, so callers cannot tell them
// apart.
std::optional<QString> profileText(const json &m, const char *key)
{
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

json ServerProfile::toMap() const
{
    json m = json::object();
    m["id"] = id.toStdString();
    m["name"] = name.toStdString();
    m["kind"] = kindName(kind).toStdString();
    m["cloudType"] = cloudType ? json(CloudApiTypes::name(*cloudType).toStdString()) : json(nullptr);
    m["baseUrl"] = optText(baseUrl);
    m["apiKey"] = optText(apiKey);
    // An empty map is written as {} and an absent one as null, so the difference survives a save
    // and load.
    if (customHeaders) {
        json h = json::object();
        for (const auto &[k, v] : *customHeaders)
            h[k.toStdString()] = v.toStdString();
        m["customHeaders"] = std::move(h);
    } else {
        m["customHeaders"] = nullptr;
    }
    m["customHeadersEnabled"] = customHeadersEnabled;
    m["lastUsedAt"] = lastUsedAt.toString(Qt::ISODateWithMs).toStdString();
    return m;
}

ServerProfile ServerProfile::fromMap(const json &m)
{
    if (!m.is_object()) throw JsonFormatError("", "expected an object");
    const auto id = profileText(m, "id");
    if (!id) throw JsonFormatError("id", "expected a string");
    ServerProfile p;
    p.id = *id;
    p.name = profileText(m, "name").value_or(QStringLiteral("Server"));
    // A missing, non-text or unknown kind ends as lmStudio; the empty string put in for the first
    // two matches no kind name.
    p.kind = kindFromName(profileText(m, "kind").value_or(QString())).value_or(ServerProfileKind::lmStudio);
    // An unknown type name becomes openaiCompatible, while a missing key or null leaves the type
    // empty.
    if (auto t = m.find("cloudType"); t != m.end() && !t->is_null())
        p.cloudType = CloudApiTypes::fromName(Json::textForm(*t)).value_or(CloudApiType::openaiCompatible);
    p.baseUrl = profileText(m, "baseUrl");
    p.apiKey = profileText(m, "apiKey");
    if (auto h = m.find("customHeaders"); h != m.end() && h->is_object()) {
        TextMap headers;
        // Values go through textForm, so a header stored as a number, say, is kept and not
        // dropped.
        for (auto it = h->begin(); it != h->end(); ++it)
            headers.insert(QString::fromStdString(it.key()), Json::textForm(*it));
        p.customHeaders = std::move(headers);
    }
    if (auto e = m.find("customHeadersEnabled"); e != m.end() && e->is_boolean())
        p.customHeadersEnabled = e->get<bool>();
    // Starts out invalid, so missing text and text that does not parse both end in the current
    // time below.
    QDateTime when;
    if (const auto text = profileText(m, "lastUsedAt"))
        when = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    p.lastUsedAt = when.isValid() ? when : QDateTime::currentDateTime();
    return p;
}

QString ServerProfile::typeLabel() const
{
    switch (kind) {
    case ServerProfileKind::onDevice:
        return QStringLiteral("Run AI on this device");
    case ServerProfileKind::lmStudio:
        return QStringLiteral("LM Studio");
    case ServerProfileKind::usb:
        return QStringLiteral("LM Studio via USB");
    // Handled after the switch, because this label also depends on the cloud type.
    case ServerProfileKind::cloud:
        break;
    }
    return cloudType ? CloudApiTypes::displayName(*cloudType) : l10nText("addServerGroupCloud");
}

QString ServerProfile::displayTitle() const
{
    // These two kinds show their fixed label even if copyWith has changed the name.
    if (kind == ServerProfileKind::onDevice || kind == ServerProfileKind::usb) return typeLabel();
    return name;
}

QString ServerProfile::subtitle() const
{
    if (kind == ServerProfileKind::onDevice) return l10nText("serversOnDeviceOffline");
    // U+2011 is a non-breaking hyphen, which keeps "Wi-Fi" on one line.
    if (kind == ServerProfileKind::usb) return QString::fromUtf8("Cable to the computer — no Wi\u2011Fi needed");
    // An address made only of blanks counts as none, so the label is shown instead of an empty
    // line.
    const QString url = baseUrl.value_or(QString()).trimmed();
    if (!url.isEmpty()) return url;
    if (kind == ServerProfileKind::cloud && cloudType) return CloudApiTypes::displayName(*cloudType);
    return typeLabel();
}

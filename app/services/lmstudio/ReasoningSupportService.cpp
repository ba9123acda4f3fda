/*
 * Answers which reasoning values a model accepts, fits a requested value to them and reads server
 * errors for what was refused. The instance lookups go through allowedOptionsSync, which ranks
 * stored refusals above the catalogue and the catalogue above on/off marks. Marks are loaded
 * lazily by _ensureLoaded, which isSupported and the two mark methods await; until it has run, the
 * Sync methods see only the catalogue. The static methods need no state and form a chain: error
 * JSON to message, message to accepted settings, settings to the value for a retry.
 */
#include "services/lmstudio/ReasoningSupportService.h"

#include "services/storage/Preferences.h"
#include "utils/ErrorText.h"

#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>

using json = nlohmann::ordered_json;

namespace
{

// The app's preferences.
ReasoningSupportService::Store preferencesStore()
{
    return {
        [](const QString &key) { return Preferences::instance().getStringList(key); },
        [](const QString &key, const QStringList &value) { Preferences::instance().setStringList(key, value); },
    };
}

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    // A QSet has no fixed iteration order; sorting makes the same marks save as the same list.
    list.sort();
    return list;
}

} // namespace

ReasoningSupportService &ReasoningSupportService::instance()
{
    static ReasoningSupportService service;
    return service;
}

ReasoningSupportService::ReasoningSupportService() : m_store(preferencesStore()) {}

void ReasoningSupportService::setStore(Store store)
{
    m_store = std::move(store);
    // Makes the next _ensureLoaded read the new store; otherwise the emptied sets would pass for
    // loaded ones.
    m_loaded = false;
    m_unsupported.clear();
    m_onOffOnly.clear();
    m_catalog.clear();
}

// Replaces the whole catalogue, including entries the mark methods wrote into it; the mark sets
// themselves stay. For a repeated id the last options win but the first position is kept, which
// matters because _catalogFor returns the first match.
void ReasoningSupportService::ingestCatalog(const QList<LMStudioModel> &models)
{
    QList<std::pair<QString, QStringList>> catalog;
    for (const LMStudioModel &m : models) {
        // Skipped rather than stored as an empty list: no entry means unknown, while an empty list
        // means no reasoning control.
        if (!m.reasoningOptions) {
            continue;
        }
        auto it = std::find_if(catalog.begin(), catalog.end(), [&](const auto &e) { return e.first == m.id; });
        if (it != catalog.end()) {
            it->second = *m.reasoningOptions;
        } else {
            catalog.append({m.id, *m.reasoningOptions});
        }
    }
    m_catalog = std::move(catalog);
}

// The id is taken by value so that it lives in the coroutine across the co_await.
QCoro::Task<bool> ReasoningSupportService::isSupported(QString modelId)
{
    if (modelId.isEmpty()) {
        co_return true;
    }
    co_await _ensureLoaded();
    co_return isSupportedSync(modelId);
}

bool ReasoningSupportService::isSupportedSync(const QString &modelId) const
{
    if (modelId.isEmpty()) {
        return true;
    }
    const auto allowed = allowedOptionsSync(modelId);
    // Unknown models count as supported; only a known empty list says no.
    return !allowed || !allowed->isEmpty();
}

bool ReasoningSupportService::exposesReasoningApiSync(const QString &modelId) const
{
    const auto allowed = allowedOptionsSync(modelId);
    return !allowed || !allowed->isEmpty();
}

std::optional<QStringList> ReasoningSupportService::allowedOptionsSync(const QString &modelId) const
{
    if (modelId.isEmpty()) {
        return std::nullopt;
    }
    // A recorded refusal comes first, so a listing that still advertises options cannot bring the
    // control back.
    if (m_loaded && m_unsupported.contains(modelId)) {
        return QStringList{};
    }
    if (auto fromCatalog = _catalogFor(modelId)) {
        return fromCatalog;
    }
    // Reached only when the catalogue has no match, for instance after a new catalogue that leaves
    // this model out.
    if (m_loaded && m_onOffOnly.contains(modelId)) {
        return QStringList{QStringLiteral("off"), QStringLiteral("on")};
    }
    return std::nullopt;
}

// Tries the exact id first. An id with a slash then retries with its last segment, so
// "pub/model-a" finds "model-a"; an id without one looks for a longer key that ends in it, so
// "model-a" finds "pub/model-a". With several candidates, catalogue order decides.
std::optional<QStringList> ReasoningSupportService::_catalogFor(const QString &modelId) const
{
    for (const auto &[key, options] : m_catalog) {
        if (key == modelId) {
            return options;
        }
    }
    if (modelId.contains(u'/')) {
        const QString last = modelId.section(u'/', -1);
        for (const auto &[key, options] : m_catalog) {
            if (key == last) {
                return options;
            }
        }
        return std::nullopt;
    }
    for (const auto &[key, options] : m_catalog) {
        // The separator is part of the test, so "7b" does not match a key ending in "-7b".
        if (key.endsWith(u'/' + modelId) || key.endsWith(u':' + modelId)) {
            return options;
        }
    }
    return std::nullopt;
}

QCoro::Task<> ReasoningSupportService::_ensureLoaded()
{
    if (m_loaded) {
        co_return;
    }
    // A missing list counts as empty. m_loaded is set last, once both sets are filled.
    const QStringList unsupported = m_store.load(QString::fromLatin1(kUnsupportedKey)).value_or(QStringList{});
    const QStringList onOffOnly = m_store.load(QString::fromLatin1(kOnOffOnlyKey)).value_or(QStringList{});
    m_unsupported = QSet<QString>(unsupported.begin(), unsupported.end());
    m_onOffOnly = QSet<QString>(onOffOnly.begin(), onOffOnly.end());
    m_loaded = true;
}

QCoro::Task<> ReasoningSupportService::markUnsupported(QString modelId)
{
    if (modelId.isEmpty()) {
        co_return;
    }
    // Must come before the save below: saving from an unloaded set would replace the stored list
    // with just this id.
    co_await _ensureLoaded();
    // Matches the exact id only, so a key that _catalogFor would find loosely keeps its own
    // options.
    auto it = std::find_if(m_catalog.begin(), m_catalog.end(), [&](const auto &e) { return e.first == modelId; });
    if (it != m_catalog.end()) {
        it->second = QStringList{};
    } else {
        m_catalog.append({modelId, QStringList{}});
    }
    if (!m_unsupported.contains(modelId)) {
        m_unsupported.insert(modelId);
        m_store.save(QString::fromLatin1(kUnsupportedKey), sorted(m_unsupported));
    }
}

QCoro::Task<> ReasoningSupportService::markOnOffOnly(QString modelId)
{
    if (modelId.isEmpty()) {
        co_return;
    }
    co_await _ensureLoaded();
    const QStringList onOff{QStringLiteral("off"), QStringLiteral("on")};
    // The catalogue entry has to change too, because allowedOptionsSync asks the catalogue before
    // the on/off set; with the mark alone, an existing listing would still win.
    auto it = std::find_if(m_catalog.begin(), m_catalog.end(), [&](const auto &e) { return e.first == modelId; });
    if (it != m_catalog.end()) {
        it->second = onOff;
    } else {
        m_catalog.append({modelId, onOff});
    }
    if (!m_onOffOnly.contains(modelId)) {
        m_onOffOnly.insert(modelId);
        m_store.save(QString::fromLatin1(kOnOffOnlyKey), sorted(m_onOffOnly));
    }
}

QStringList ReasoningSupportService::dropdownOptionsSync(const QString &modelId) const
{
    // Only an unknown model gets the full five; a known empty list is returned as empty.
    return allowedOptionsSync(modelId).value_or(QStringList{QStringLiteral("off"), QStringLiteral("low"),
                                                            QStringLiteral("medium"), QStringLiteral("high"),
                                                            QStringLiteral("on")});
}

// Looks for a string in "message", then "error.message", then "error" itself, and falls back to
// the whole value. Only a null error gives nullopt directly.
std::optional<QString> ReasoningSupportService::extractMessage(const json &error)
{
    if (error.is_null()) {
        return std::nullopt;
    }
    if (error.is_string()) {
        return ErrorText::of(error);
    }
    if (error.is_object()) {
        const json &message = ErrorText::member(error, "message");
        if (message.is_string()) {
            return ErrorText::of(message);
        }
        const json &inner = ErrorText::member(error, "error");
        const json &innerMessage = ErrorText::member(inner, "message");
        if (innerMessage.is_string()) {
            return ErrorText::of(innerMessage);
        }
        if (inner.is_string()) {
            return ErrorText::of(inner);
        }
    }
    return ErrorText::of(error);
}

std::optional<QString> ReasoningSupportService::messageFromHttpBody(const QString &body)
{
    const auto decoded = ErrorText::decode(body);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    return extractMessage(*decoded);
}

// Matches on wording, in lower case. An error without a message becomes an empty string, which
// matches nothing.
bool ReasoningSupportService::isReasoningConfigError(const json &error)
{
    const QString m = extractMessage(error).value_or(QString()).toLower();
    if (m.contains(QLatin1String("does not expose reasoning")) ||
        m.contains(QLatin1String("reasoning configuration"))) {
        return true;
    }
    if (m.contains(QLatin1String("reasoning setting")) && m.contains(QLatin1String("not supported"))) {
        return true;
    }
    if (m.contains(QLatin1String("supported settings")) && m.contains(QLatin1String("reasoning"))) {
        return true;
    }
    // The loosest test needs all three words, so a complaint about some other invalid parameter
    // does not count.
    return m.contains(QLatin1String("reasoning")) && m.contains(QLatin1String("invalid")) &&
           m.contains(QLatin1String("param"));
}

bool ReasoningSupportService::isReasoningConfigHttpBody(const QString &body)
{
    const auto message = messageFromHttpBody(body);
    // Wrapped as a JSON string so that extractMessage takes its string branch.
    return message && isReasoningConfigError(json(message->toStdString()));
}

QStringList ReasoningSupportService::parseSupportedSettings(const json &error)
{
    const QString m = extractMessage(error).value_or(QString());
    // The capture stops at the line end, so setting names further down the message are not picked
    // up.
    static const QRegularExpression line(QStringLiteral("Supported settings:[ \\t]*([^\\n\\r]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = line.match(m);
    if (!match.hasMatch()) {
        return {};
    }
    const QString rest = match.captured(1);
    QStringList out;
    static const QRegularExpression quoted(QStringLiteral("'(off|on|low|medium|high)'"));
    auto it = quoted.globalMatch(rest);
    while (it.hasNext()) {
        out.append(it.next().captured(1));
    }
    if (!out.isEmpty()) {
        return out;
    }
    // Fallback for lists without the expected quotes or case: "low, high" and "'Off', 'On'" both
    // fail above but are read here, the latter as off and on.
    static const QRegularExpression words(QStringLiteral("\\b(off|on|low|medium|high)\\b"));
    auto wit = words.globalMatch(rest.toLower());
    while (wit.hasNext()) {
        out.append(wit.next().captured(1));
    }
    return out;
}

bool ReasoningSupportService::isOnOffOnlyList(const QStringList &list)
{
    // The empty check is needed because all_of is true for an empty list, which here means no
    // control at all.
    return !list.isEmpty() && std::all_of(list.begin(), list.end(), [](const QString &v) {
        return v == QLatin1String("off") || v == QLatin1String("on");
    });
}

// Returns the value to send, or nullopt to send none. The old boolean forms are translated first,
// so "true" is then checked as "low"; with nothing known about the model the translated value
// passes unchanged.
std::optional<QString> ReasoningSupportService::coerceApiValue(const QString &input,
                                                               const std::optional<QStringList> &allowed)
{
    QString value = input;
    if (value == QLatin1String("true")) {
        value = QStringLiteral("low");
    } else if (value == QLatin1String("false")) {
        value = QStringLiteral("off");
    }
    if (allowed && allowed->isEmpty()) {
        return std::nullopt;
    }
    if (!allowed) {
        return value;
    }
    if (allowed->contains(value)) {
        return value;
    }
    // A refused "off" sends nothing instead of falling through to a value that would turn
    // reasoning on.
    if (value == QLatin1String("off")) {
        return std::nullopt;
    }
    // The substitute follows this order, not the nearest level: "high" against off/on becomes
    // "on", and "low" against medium/high becomes "medium".
    for (const char *preferred : {"on", "medium", "high", "low"}) {
        if (allowed->contains(QLatin1String(preferred))) {
            return QString::fromLatin1(preferred);
        }
    }
    // The list is not empty here; "high" against a lone "off" ends up as "off".
    return allowed->first();
}

std::optional<QString> ReasoningSupportService::retryApiValue(const QString &value, const json &error)
{
    // An error that names no settings parses to an empty list, not nullopt, so the retry carries
    // no reasoning value.
    return coerceApiValue(value, parseSupportedSettings(error));
}

QString ReasoningSupportService::dropdownValue(const QString &value, const QStringList &allowed)
{
    if (allowed.isEmpty()) {
        return QStringLiteral("off");
    }
    const auto coerced = coerceApiValue(value, allowed);
    if (coerced && allowed.contains(*coerced)) {
        return *coerced;
    }
    // A dropdown must show something from its list, so where coerceApiValue gives nothing the
    // first entry stands in: "off" against low/high shows "low".
    return allowed.first();
}

/*
 * Turns a shortcut URL into an action and brings its result back to the user. handle() parses the
 * URL into a Call, picks a _run method by the first path segment and turns exceptions into one
 * error report. Most actions check their parameters, do their work behind a progress display and
 * finish in _deliver() or _reject(). The Call's intentMode decides the outlet: a waiting caller
 * gets no progress or result display, otherwise the host shows both. Because the host may go away
 * during any co_await, isMounted() is asked again before results are shown or progress is closed.
 */
#include "services/integrations/ShortcutsHandler.h"

#include "l10n/L10nText.h"
#include "models/ProviderKind.h"
#include "services/integrations/NewsWidgetService.h"
#include "services/integrations/ShortcutOneShot.h"
#include "services/widgets/WidgetDataService.h"

namespace
{

const QString kShortcutNoOnDevice =
    QStringLiteral("No on-device model is ready. Download one from Settings → On-Device Models first.");

// Matches the signature of m_runPrompt, which the constructor sets to this function. A function
// pointer carries no default arguments, so forceOnDevice is always passed explicitly.
QCoro::Task<QString> shortcutDefaultPrompt(AppSettings settings, std::optional<CloudApiProvider> provider,
                                           QString system, QString user, bool forceOnDevice)
{
    co_return co_await ShortcutOneShot::runPrompt(std::move(settings), std::move(provider), std::move(system),
                                                  std::move(user), forceOnDevice);
}

} // namespace

std::optional<QString> SiriIntentBridge::waitIdOf(const QUrl &url)
{
    // QUrlQuery leaves a plus sign as it is, so it is turned into an encoded space first. This has
    // to happen on the encoded text: "a+b" becomes "a b", while "a%2Bb" keeps its real plus and
    // decodes to "a+b".
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    const QString id = query.queryItemValue(QStringLiteral("waitId"), QUrl::FullyDecoded).trimmed();
    // A missing and a blank id are the same: nobody is waiting, and completeUri() and failUri()
    // then do nothing.
    if (id.isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<void> SiriIntentBridge::complete(QString, QString)
{
    // No waiting intent can receive a result on this desktop build.
    co_return;
}

QCoro::Task<void> SiriIntentBridge::completeUri(QUrl url, QString text)
{
    if (const std::optional<QString> id = waitIdOf(url)) co_await complete(text, *id);
}

// An error takes the same way back as a result: its text is passed where completeUri() passes the
// answer.
QCoro::Task<void> SiriIntentBridge::failUri(QUrl url, QString error)
{
    if (const std::optional<QString> id = waitIdOf(url)) co_await complete(error, *id);
}

// A missing key and a blank value both come back as an empty string, which is what the parameter
// checks of the _run methods test for. Where the difference matters, has() tells them apart.
QString ShortcutsHandler::Call::text(const char *key) const
{
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).trimmed();
}

bool ShortcutsHandler::Call::has(const char *key) const
{
    return query.hasQueryItem(QString::fromLatin1(key));
}

ShortcutsHandler::ShortcutsHandler(std::shared_ptr<ShortcutsHost> host)
    : m_host(std::move(host)), m_runPrompt(&shortcutDefaultPrompt)
{
}

bool ShortcutsHandler::_isTruthy(const QString &value)
{
    // "YES" and "1" count as true; anything else, such as "on" or an empty string, counts as
    // false, so a missing flag is off.
    const QString v = value.toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
           v == QLatin1String("y");
}

QString ShortcutsHandler::summaryStylePhrase(const QString &style)
{
    const QString s = style.toLower();
    if (s == QLatin1String("paragraph")) return QStringLiteral("as a single tight paragraph (~3 sentences)");
    if (s == QLatin1String("tweet")) return QStringLiteral("as one tweet under 240 characters");
    // Also the answer for an empty or unknown style, so a summary never fails over this parameter.
    return QStringLiteral("as 3–5 short bullet points");
}

QString ShortcutsHandler::searchTitle(const QString &query)
{
    // Cuts only above 48 characters: a query of 48 stays whole, one of 60 keeps its first 48 and
    // gains an ellipsis.
    return QStringLiteral("Search: ") + (query.size() > 48 ? QString(query.left(48) + QStringLiteral("…")) : query);
}

// An on-device model needs a SearXNG address to search, while a cloud provider or server passes
// without one. The MCP-only setting and the system model rule the search out before any address is
// considered.
bool ShortcutsHandler::_canRunWebSearch(const AppSettings &settings)
{
    if (settings.useMcpToolsOnly) return false;
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (kind == ProviderKind::appleIntelligence) return false;
    const QString searxng = settings.searxngUrl.value_or(QString()).trimmed();
    if (settings.preferSearxng && !searxng.isEmpty()) return true;
    if (!ProviderKinds::isOnDevice(kind)) return true;
    return !searxng.isEmpty();
}

void ShortcutsHandler::_showError(const Call &call, const QString &message)
{
    if (call.intentMode) return;
    m_host->showMessage(QStringLiteral("Shortcut error: ") + message);
}

// The refusal of a call whose parameters or conditions do not fit. The waiting caller is answered
// first, so it hears of the failure even if the host is gone by the time a message could be shown.
QCoro::Task<void> ShortcutsHandler::_reject(Call call, QString message)
{
    co_await SiriIntentBridge::failUri(call.url, message);
    if (m_host->isMounted() && !call.intentMode) _showError(call, message);
}

QCoro::Task<void> ShortcutsHandler::_deliver(Call call, QString text, QString title, bool speakAloud)
{
    // Completed before the mounted check, so that a closed window does not keep the answer from
    // the waiting caller.
    co_await SiriIntentBridge::completeUri(call.url, text);
    if (!m_host->isMounted()) co_return;
    // In intent mode the clipboard is the only outlet on the host: nothing is spoken or presented,
    // whatever speakAloud says.
    if (call.intentMode) {
        m_host->setClipboard(text);
        co_return;
    }
    if (speakAloud && !text.trimmed().isEmpty()) co_await m_host->speak(text);
    // Asked again because speaking suspends this coroutine and the host may have gone in the
    // meantime. The result appears only after speak() has finished.
    if (m_host->isMounted()) m_host->presentResult(title, text);
}

// Runs one prompt behind the progress display and returns the trimmed reply. Failures are passed
// on to handle(), which reports them.
QCoro::Task<QString> ShortcutsHandler::_runPrompt(Call call, QString label, QString system, QString user,
                                                  bool forceOnDevice)
{
    const bool showing = !call.intentMode;
    if (showing) m_host->showProgress(label);
    std::optional<QString> reply;
    std::exception_ptr failure;
    try {
        // Read inside the try, so that an exception from the host's own methods also reaches the
        // closing of the progress display.
        const AppSettings settings = m_host->settings();
        const std::optional<CloudApiProvider> provider = m_host->resolveCloudProvider();
        reply = co_await m_runPrompt(settings, provider, system, user, forceOnDevice);
    } catch (...) {
        // Kept and not rethrown here, so that success and failure share the single closeProgress()
        // below. Rethrowing at once would leave the progress display open.
        failure = std::current_exception();
    }
    if (showing && m_host->isMounted()) m_host->closeProgress();
    if (failure) std::rethrow_exception(failure);
    co_return reply.value_or(QString()).trimmed();
}

QCoro::Task<void> ShortcutsHandler::_runAsk(Call call)
{
    const QString prompt = call.text("prompt");
    // The prompt is checked before any progress is shown. _reject() returns nothing, so awaiting
    // it inside co_return simply ends the action.
    if (prompt.isEmpty()) co_return co_await _reject(call, QStringLiteral("Missing `prompt` parameter."));
    const QString reply =
        co_await _runPrompt(call, l10nText("thinking"), QStringLiteral("You are a helpful assistant. Reply concisely."),
                            prompt, _isTruthy(call.text("onDevice")));
    co_await _deliver(call, reply, QStringLiteral("Ask Parvel"), _isTruthy(call.text("speak")));
}

QCoro::Task<void> ShortcutsHandler::_runSummarize(Call call)
{
    const QString text = call.text("text");
    if (text.isEmpty()) co_return co_await _reject(call, QStringLiteral("Missing `text` parameter."));
    // The style phrase completes the sentence: style "tweet" gives "Summarize the user's text as
    // one tweet under 240 characters. Use plain language."
    const QString system = QStringLiteral("You are an expert summarizer. Summarize the user's text ") +
                           summaryStylePhrase(call.text("style")) +
                           QStringLiteral(". Use plain language. Do not add commentary.");
    const QString reply = co_await _runPrompt(call, QStringLiteral("Summarizing…"), system, text, false);
    co_await _deliver(call, reply, QStringLiteral("Summary"), false);
}

QCoro::Task<void> ShortcutsHandler::_runTranslate(Call call)
{
    const QString text = call.text("text");
    const QString target = call.text("to");
    // One message covers both parameters, so a call with a text but no target language is refused
    // before a model is asked.
    if (text.isEmpty() || target.isEmpty())
        co_return co_await _reject(call, QStringLiteral("Missing `text` or `to` parameter."));
    // The target goes into the instruction as written: "French" gives "into French", and a
    // language code would appear there as the bare code.
    const QString system =
        QStringLiteral("You are a professional translator. Translate the user's text into ") + target +
        QStringLiteral(". Output ONLY the translation — no notes, no quotation marks, no explanations.");
    const QString label = QStringLiteral("Translating to ") + target + QStringLiteral("…");
    const QString reply = co_await _runPrompt(call, label, system, text, false);
    co_await _deliver(call, reply, QStringLiteral("Translation"), false);
}

// Tells whether the selected provider can take a request and, for an on-device one, activates it
// on the way. A false result for a cloud provider or server has already been shown to the user, so
// callers need not show it again.
QCoro::Task<bool> ShortcutsHandler::_ensureProviderReady()
{
    const AppSettings settings = m_host->settings();
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (ProviderKinds::isOnDevice(kind)) co_return co_await m_host->activateOnDeviceProvider();
    if (kind == ProviderKind::appleIntelligence) co_return true;
    // These two are shown whatever the mode: the user has to fix the settings.
    if (ProviderKinds::isCloudProviderKind(kind)) {
        if (!m_host->isCloudProviderReady()) {
            m_host->showMessage(QStringLiteral("Shortcut error: Configure a cloud provider in Settings first."));
            co_return false;
        }
        co_return true;
    }
    // Reached for every remaining kind, including settings without a known provider; these need a
    // server address.
    if (settings.serverUrl.trimmed().isEmpty()) {
        m_host->showMessage(QStringLiteral("Shortcut error: No model server configured."));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> ShortcutsHandler::_runSearch(Call call)
{
    QString query = call.text("query");
    // The prompt parameter stands in when query is missing or blank; if both are given, query
    // wins.
    if (query.isEmpty()) query = call.text("prompt");
    if (query.isEmpty()) co_return co_await _reject(call, QStringLiteral("Missing `query` parameter."));
    if (_isTruthy(call.text("onDevice"))) {
        if (!co_await m_host->activateOnDeviceProvider()) co_return co_await _reject(call, kShortcutNoOnDevice);
    } else if (!co_await _ensureProviderReady()) {
        // Only the waiting caller is told here. _reject() would add a second message to the one
        // _ensureProviderReady() shows for a cloud provider or server.
        co_return co_await SiriIntentBridge::failUri(
            call.url, QStringLiteral("Provider is not ready. Open Parvel and check Settings."));
    }
    // Read after the provider step, because activating the on-device provider may have changed the
    // settings that the next two checks rely on.
    const AppSettings settings = m_host->settings();
    if (!_canRunWebSearch(settings))
        co_return co_await _reject(
            call, QStringLiteral("Web search is not available. Turn on Web Search under Settings → Tools, or configure "
                                 "a SearXNG URL and use a tool-capable model."));
    if (!m_host->currentModelSupportsTools(settings))
        co_return co_await _reject(call, QStringLiteral("The active model does not support web search. Switch to a "
                                                        "tool-capable model or a cloud provider."));
    // Unlike in _runAsk(), a missing flag means speaking when no caller is waiting; "speak=0"
    // turns it off. has() is needed because text() gives an empty string in both the missing and
    // the blank case.
    const bool speak = call.has("speak") ? _isTruthy(call.text("speak")) : !call.intentMode;
    const bool showing = !call.intentMode;
    if (showing) m_host->showProgress(QStringLiteral("Searching the web…"));
    const QString message =
        QStringLiteral("Search the web for: ") + query +
        QStringLiteral("\n\nUse web_search to find current information, then give a concise answer suitable for being "
                       "read aloud (2–4 sentences or short bullet points). Cite key facts; do not mention tools or "
                       "search steps.");
    // The turn can fail in two ways: an exception is rethrown to handle() once the progress is
    // closed, while an error text in the turn goes through _reject() below.
    ShortcutsHost::SearchTurn turn;
    std::exception_ptr failure;
    try {
        turn = co_await m_host->runSearchTurn(searchTitle(query), message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (showing && m_host->isMounted()) m_host->closeProgress();
    if (failure) std::rethrow_exception(failure);
    if (turn.error) co_return co_await _reject(call, *turn.error);
    // A blank reply is refused here, so _deliver() never presents an empty search result.
    if (!turn.reply || turn.reply->trimmed().isEmpty())
        co_return co_await _reject(call, QStringLiteral("No response from the model."));
    co_await _deliver(call, *turn.reply, l10nText("search"), speak);
}

QCoro::Task<void> ShortcutsHandler::_runNewsRefresh(Call call)
{
    const QString topics = call.text("topics");
    const bool showing = !call.intentMode;
    if (showing) m_host->showProgress(QStringLiteral("Refreshing news widget…"));
    std::exception_ptr failure;
    std::optional<WidgetDataService::NewsContent> stored;
    try {
        // Given topics become a prompt for refreshNow(), whose exceptions end the action. Without
        // topics the saved prompt is used, and true skips the age limit of the briefing.
        if (!topics.isEmpty())
            co_await NewsWidgetService::instance().refreshNow(
                QStringLiteral("Brief me on the latest news for these topics: ") + topics +
                QStringLiteral(". Return 5–10 bullet points with sources."));
        else
            co_await NewsWidgetService::instance().refreshIfPossible(true);
        // Read back only after the refresh has finished, since the refresh methods return no text.
        // What is delivered is the briefing stored at this moment.
        stored = co_await WidgetDataService::getNewsContent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (showing && m_host->isMounted()) m_host->closeProgress();
    if (failure) std::rethrow_exception(failure);
    // Named values: GCC 12 destroys the temporaries of a conditional inside co_await twice.
    const QString body = stored ? stored->body : QStringLiteral("(no content)");
    const QString title = stored ? stored->title : QStringLiteral("News updated");
    co_await _deliver(call, body, title, false);
}

QCoro::Task<void> ShortcutsHandler::_runVoice(Call call)
{
    if (_isTruthy(call.text("onDevice"))) {
        // A failed activation is reported with _showError(), which stays silent in intent mode.
        if (!co_await m_host->activateOnDeviceProvider()) {
            _showError(call, kShortcutNoOnDevice);
            co_return;
        }
    } else if (!co_await _ensureProviderReady()) {
        co_return;
    }
    // A returned text is the reason the chat did not open; none means that it did, and there is no
    // result to deliver.
    const std::optional<QString> failure =
        co_await m_host->openVoiceChat(call.text("conversationId"), call.text("persona"), call.text("prompt"));
    if (failure) _showError(call, *failure);
}

QCoro::Task<void> ShortcutsHandler::handle(QString url)
{
    // An empty or malformed URL, or one without a path, is dropped without a message, since there
    // is no action to report on.
    if (url.isEmpty()) co_return;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) co_return;
    const QStringList segments = parsed.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) co_return;
    Call call;
    call.url = parsed;
    // The same plus-sign treatment as in waitIdOf(), so "prompt=good+day" reaches the actions as
    // "good day".
    call.query = QUrlQuery(parsed.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    call.intentMode = SiriIntentBridge::isWaiting(parsed);
    // Only the first segment chooses the action: "/news/today" runs the same as "/news". The
    // comparison is case-sensitive, so "/Ask" is rejected as unknown.
    const QString action = segments.first();

    // Carries the message out of the catch block, because co_await is not allowed inside a handler
    // and failUri() has to be awaited.
    std::optional<QString> failure;
    try {
        if (action == QLatin1String("ask"))
            co_await _runAsk(call);
        else if (action == QLatin1String("summarize"))
            co_await _runSummarize(call);
        else if (action == QLatin1String("translate"))
            co_await _runTranslate(call);
        else if (action == QLatin1String("search"))
            co_await _runSearch(call);
        else if (action == QLatin1String("news"))
            co_await _runNewsRefresh(call);
        else if (action == QLatin1String("voice"))
            co_await _runVoice(call);
        else if (action == QLatin1String("transcribe"))
            co_await m_host->openTranscription(call.text("path"));
        else
            co_await _reject(call, QStringLiteral("Unknown shortcut: /") + action);
    } catch (const std::exception &e) {
        // Failure stores its message as UTF-8, so this conversion brings back accents and arrows
        // unchanged.
        failure = QString::fromUtf8(e.what());
    }
    if (!failure) co_return;
    // As in _reject(), the waiting caller is answered before the host is asked to show anything.
    co_await SiriIntentBridge::failUri(parsed, *failure);
    if (m_host->isMounted() && !call.intentMode) _showError(call, *failure);
}

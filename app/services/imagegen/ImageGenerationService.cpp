/*
 * Drives an image server's sdapi routes over HTTP, turns its JSON answers into pictures, lists and
 * problem texts, and writes picture bytes to disk. A generation first loads the sampler and
 * scheduler lists if both are empty, adjusts the request to them, then posts it while a timer
 * polls for progress. Those lists are members, so what a refresh loads also shapes later
 * generations. List refreshes and interrupts log their failures, while generating, switching
 * models and saving throw.
 */
#include "services/imagegen/ImageGenerationService.h"

#include "services/composer/FilePickerHelper.h"
#include "services/http/ServerHttpClient.h"
#include "services/imagegen/ImageGenHttp.h"
#include "services/storage/AppPaths.h"
#include "utils/DebugPrint.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/ImageServerJson.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Elements that are not objects are dropped, so one stray null does not cost the rest of the list.
// JSON that is not a list gives an empty result.
QList<ordered_json> _mapsFromListBody(const QByteArray &body)
{
    const ordered_json decoded = JsonInput::parse(body.toStdString());
    QList<ordered_json> maps;
    const auto list = jsonAsList(decoded);
    if (!list) return maps;
    for (const auto &element : *list) {
        if (element.is_object()) maps.append(element);
    }
    return maps;
}

// Accepts one string or a list of strings. A missing key or another type gives an empty list,
// which generateImage takes as "no picture"; for example ["", "abcd", 3] yields one entry.
QStringList _txt2imgImages(const ordered_json &body)
{
    QStringList images;
    const auto value = body.find("images");
    if (value == body.end()) return images;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        if (!text.trimmed().isEmpty()) images.append(text);
        return images;
    }
    const auto list = jsonAsList(*value);
    if (!list) return images;
    for (const auto &element : *list) {
        if (element.is_string() && !element.get<std::string>().empty()) {
            images.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return images;
}

QString a1111TextOf(const ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

const QString kA1111Name = u"AUTOMATIC1111"_s;

} // namespace

ImageGenerationService &ImageGenerationService::instance()
{
    static ImageGenerationService service;
    return service;
}

ImageGenerationService::ImageGenerationService() : m_http(createServerHttpClient()) {}

ImageGenerationService::~ImageGenerationService() = default;

// Works on a copy of the request. A sampler or scheduler name that the given list does not hold is
// removed rather than sent. An empty list means nothing is known about the server, so the name
// then stays.
ordered_json ImageGenerationService::sanitizeForA1111(const ordered_json &request, const QList<SDSampler> &samplers,
                                                      const QList<SDScheduler> &schedulers)
{
    ordered_json out = request;
    if (const auto seed = out.find("seed"); seed != out.end() && seed->is_number_integer()) {
        const std::int64_t value = seed->get<std::int64_t>();
        // Below -1 becomes -1, and above 32 bits wraps: 4294967296 becomes 0 and 4294967301
        // becomes 5. Values from -1 to 4294967295 pass unchanged.
        if (value < -1)
            *seed = -1;
        else if (value > 4294967295LL)
            *seed = std::int64_t(std::uint64_t(value) % 4294967296ULL);
    }
    if (const auto s = out.find("sampler_name"); s != out.end() && s->is_string() && !samplers.isEmpty()) {
        const QString wanted = QString::fromStdString(s->get<std::string>()).trimmed().toLower();
        // A blank name counts as found and stays in the request. Otherwise letter case and outer
        // spaces are ignored, so "EULER A" matches a sampler or alias "Euler a".
        bool found = wanted.isEmpty();
        for (const SDSampler &sampler : samplers) {
            if (sampler.name.toLower() == wanted) found = true;
            for (const QString &alias : sampler.aliases) {
                if (alias.toLower() == wanted) found = true;
            }
        }
        if (!found) out.erase("sampler_name");
    }
    if (const auto s = out.find("scheduler"); s != out.end() && s->is_string() && !schedulers.isEmpty()) {
        const QString wanted = QString::fromStdString(s->get<std::string>()).trimmed().toLower();
        bool found = wanted.isEmpty();
        for (const SDScheduler &scheduler : schedulers) {
            if (scheduler.name.toLower() == wanted || scheduler.label.toLower() == wanted) found = true;
        }
        if (!found) out.erase("scheduler");
    }
    return out;
}

// Throws ImageGenError for a bad HTTP status or an undecodable picture, and
// ImageGenUnreachableError when a 200 answer is no JSON object or holds no picture. Progress is
// optional: a failed poll just yields no report.
QCoro::Task<GeneratedImage> ImageGenerationService::generateImage(QString baseUrl, Txt2ImgParams params,
                                                                  std::optional<TextMap> headers,
                                                                  ProgressCallback onProgress)
{
    // One poll at a time: a slow server must not pile up requests every tick.
    struct PollState {
        // Cleared when the poll ends, with or without a report. _pollProgress turns standard
        // exceptions into an empty result, so a failed poll also lets the next tick try again.
        bool inFlight = false;
        bool stopped = false;
        // The QPointer becomes null when the reply is deleted, so stopping late does not touch a
        // dead object.
        QPointer<QNetworkReply> reply; // the poll in flight
    };
    // Shared ownership, because a poll can finish after this coroutine's frame is gone and still
    // writes to the state.
    auto poll = std::make_shared<PollState>();
    std::unique_ptr<QTimer> timer;
    if (onProgress) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(500);
        QObject::connect(timer.get(), &QTimer::timeout, [this, poll, baseUrl, headers, onProgress] {
            if (poll->inFlight || poll->stopped) return;
            poll->inFlight = true;
            // The task is dropped and the poll runs on by itself. Its values come in as
            // parameters, which are copied into the coroutine frame; captures would live in the
            // temporary lambda, which is gone when this statement ends.
            [](ImageGenerationService *self, std::shared_ptr<PollState> state, QString url, std::optional<TextMap> h,
               ProgressCallback cb) -> QCoro::Task<void> {
                // Named before the await: GCC 12 destroys a capturing lambda written
                // inside the awaited call twice, which freed this poll's state early.
                std::function<void(QNetworkReply *)> started = [state](QNetworkReply *reply) { state->reply = reply; };
                const auto report = co_await self->_pollProgress(url, h, std::move(started));
                state->inFlight = false;
                if (report && !state->stopped) cb(*report);
            }(this, poll, baseUrl, headers, onProgress);
        });
        timer->start();
    }
    // However the generation ends, a poll still waiting ends with it: left
    // alone it would outlive the generation (and the service) until its own
    // time-out. Aborting finishes its reply at once, and with it the poll.
    struct StopPolls {
        std::shared_ptr<PollState> state;
        // Covers the exits by exception. On the normal path it runs a second time, which changes
        // nothing once the reply is finished or gone.
        ~StopPolls() { stop(state); }
        static void stop(const std::shared_ptr<PollState> &state)
        {
            // The flag goes up before the abort, since abort() can resume the waiting poll inside
            // this call, and that poll must already see it.
            state->stopped = true;
            if (state->reply && !state->reply->isFinished()) state->reply->abort();
        }
    } stopPolls{poll};

    const HttpHeaders requestHeaders = ImageGenHttp::headersWithContentType(u"application/json"_s, headers);
    // A QCoro task starts running when it is created, so both requests are under way before the
    // first await. If they fail, the lists stay empty and the names are sent unchecked. One filled
    // list is enough to skip this step.
    if (samplers.isEmpty() && schedulers.isEmpty()) {
        auto a = _fetchSamplers(baseUrl, headers);
        auto b = _fetchSchedulers(baseUrl, headers);
        co_await a;
        co_await b;
    }
    const ordered_json body = sanitizeForA1111(params.toJson(), samplers, schedulers);
    const HttpResponse response = co_await ImageGenHttp::fetch(
        *m_http, "POST", ImageGenHttp::join(baseUrl, u"/sdapi/v1/txt2img"_s), requestHeaders,
        QByteArray::fromStdString(body.dump()), 600'000, ImageGenHttp::kImageAnswerCap);
    timer.reset();
    StopPolls::stop(poll);
    if (response.status != 200) {
        // The status is filled in first and the body last, so a "%2" inside the server's text is
        // not taken for a placeholder.
        throw ImageGenError(u"txt2img failed: HTTP %1 — %2"_s.arg(response.status).arg(response.text()));
    }
    const ordered_json decoded = JsonInput::parse(response.body.toStdString(), false);
    if (!decoded.is_object()) {
        throw ImageGenUnreachableError(kA1111Name, baseUrl, ImageGenUnreachableKind::wrongServer);
    }
    const QStringList encoded = _txt2imgImages(decoded);
    if (encoded.isEmpty()) {
        // The reason is taken from "error", then from "detail". Null counts as missing, so
        // {"error": null, "detail": "x"} gives "x"; with neither, the exception carries no detail.
        std::optional<QString> detail;
        if (const auto e = decoded.find("error"); e != decoded.end() && !e->is_null())
            detail = a1111TextOf(*e);
        else if (const auto d = decoded.find("detail"); d != decoded.end() && !d->is_null())
            detail = a1111TextOf(*d);
        throw ImageGenUnreachableError(kA1111Name, baseUrl,
                                       looksLikeA1111Options(decoded) ? ImageGenUnreachableKind::noImage
                                                                      : ImageGenUnreachableKind::wrongServer,
                                       detail);
    }
    GeneratedImage result;
    for (const QString &text : encoded) {
        // Decoding is strict: a "data:" prefix or a line break makes it fail. One bad picture
        // fails the whole answer, so no shortened list is returned.
        const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || bytes.decoded.isEmpty()) throw ImageGenError(u"txt2img returned a picture that is not base64"_s);
        result.images.append(bytes.decoded);
    }
    result.imageBytes = result.images.first();
    const auto info = decoded.find("info");
    // Text is kept as it is and an object becomes its JSON text; a missing or null value becomes
    // "{}".
    result.info = info == decoded.end() || info->is_null() ? u"{}"_s : a1111TextOf(*info);
    co_return result;
}

// Asks once and returns nothing on trouble: a failed request, another status than 200, or a body
// of the wrong shape. The poll's task is not awaited, so an exception from here would reach no
// caller.
QCoro::Task<std::optional<GenerationProgress>>
ImageGenerationService::_pollProgress(QString baseUrl, std::optional<TextMap> headers,
                                      std::function<void(QNetworkReply *)> started)
{
    try {
        const HttpResponse response = co_await ImageGenHttp::fetch(
            *m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/progress"_s), ImageGenHttp::headersFrom(headers),
            {}, 5000, ImageGenHttp::kJsonAnswerCap, std::move(started));
        if (response.status != 200) co_return std::nullopt;
        const ordered_json body = JsonInput::parse(response.body.toStdString(), false);
        if (!body.is_object()) co_return std::nullopt;
        const auto progress = body.find("progress");
        const auto eta = body.find("eta_relative");
        // A missing key is accepted, a key of the wrong type is not: {} reports 0.0, {"progress":
        // 0.42} reports 0.42, and {"progress": null} reports nothing.
        if (progress != body.end() && !progress->is_number()) co_return std::nullopt;
        if (eta != body.end() && !eta->is_number()) co_return std::nullopt;
        co_return GenerationProgress{.fraction = progress == body.end() ? 0.0 : progress->get<double>()};
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// The new list is built aside and assigned last, so a failed request or a throwing fromJson leaves
// the previous samplers in place. The coroutine still ends normally, so awaiting it does not tell
// whether the list is fresh.
QCoro::Task<void> ImageGenerationService::_fetchSamplers(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/samplers"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 10'000);
        if (response.status != 200) co_return;
        QList<SDSampler> list;
        for (const auto &map : _mapsFromListBody(response.body))
            list.append(SDSampler::fromJson(map));
        samplers = list;
    } catch (const std::exception &e) {
        debugPrint(u"❌ Failed to fetch samplers: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ImageGenerationService::_fetchSchedulers(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/schedulers"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 10'000);
        if (response.status != 200) co_return;
        QList<SDScheduler> list;
        for (const auto &map : _mapsFromListBody(response.body))
            list.append(SDScheduler::fromJson(map));
        schedulers = list;
    } catch (const std::exception &e) {
        debugPrint(u"❌ Failed to fetch schedulers: "_s + QString::fromUtf8(e.what()));
    }
}

// Unlike the samplers and schedulers, a status other than 200 is raised as an error here instead
// of returning silently. The models loaded before stay.
QCoro::Task<void> ImageGenerationService::_fetchModels(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/sd-models"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 15'000);
        if (response.status != 200) throw ImageGenError(u"HTTP %1"_s.arg(response.status));
        QList<SDModel> list;
        for (const auto &map : _mapsFromListBody(response.body))
            list.append(SDModel::fromJson(map));
        models = list;
    } catch (const std::exception &e) {
        debugPrint(u"❌ Failed to fetch SD models: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ImageGenerationService::_fetchUpscalers(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/upscalers"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 10'000);
        if (response.status != 200) throw ImageGenError(u"HTTP %1"_s.arg(response.status));
        _mapsFromListBody(response.body); // read for its errors; the list is not kept
    } catch (const std::exception &e) {
        debugPrint(u"❌ Failed to fetch upscalers: "_s + QString::fromUtf8(e.what()));
    }
}

// Creating the tasks already starts them, so the four requests overlap and the awaits just gather
// them. Each handles its own failures, so one broken route does not hold back the other lists.
QCoro::Task<void> ImageGenerationService::refreshAll(QString baseUrl, std::optional<TextMap> headers)
{
    auto a = _fetchModels(baseUrl, headers);
    auto b = _fetchSamplers(baseUrl, headers);
    auto c = _fetchSchedulers(baseUrl, headers);
    auto d = _fetchUpscalers(baseUrl, headers);
    co_await a;
    co_await b;
    co_await c;
    co_await d;
}

// currentModel changes after the server has answered 200, so a throw leaves the old title in
// place.
QCoro::Task<void> ImageGenerationService::switchModel(QString baseUrl, QString title, std::optional<TextMap> headers)
{
    const HttpHeaders requestHeaders = ImageGenHttp::headersWithContentType(u"application/json"_s, headers);
    const ordered_json body{{"sd_model_checkpoint", title.toStdString()}};
    const HttpResponse response =
        co_await ImageGenHttp::fetch(*m_http, "POST", ImageGenHttp::join(baseUrl, u"/sdapi/v1/options"_s),
                                     requestHeaders, QByteArray::fromStdString(body.dump()), 300'000);
    if (response.status != 200) throw ImageGenError(u"Failed to switch model: HTTP %1"_s.arg(response.status));
    currentModel = title;
}

// The answer's status is not looked at. A generateImage call in progress is not ended from here;
// it goes on waiting for its own answer.
QCoro::Task<void> ImageGenerationService::interrupt(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        co_await ImageGenHttp::fetch(*m_http, "POST", ImageGenHttp::join(baseUrl, u"/sdapi/v1/interrupt"_s),
                                     ImageGenHttp::headersFrom(headers), {}, 20'000);
    } catch (const std::exception &e) {
        debugPrint(u"❌ Interrupt failed: "_s + QString::fromUtf8(e.what()));
    }
}

// A success also updates currentModel from the server's options, or clears it when the checkpoint
// is missing or not a string. A failure leaves it alone and comes back as text, such as "HTTP
// 404".
QCoro::Task<std::optional<QString>> ImageGenerationService::testConnection(QString baseUrl,
                                                                           std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/sdapi/v1/options"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 10'000);
        if (response.status != 200) co_return u"HTTP %1"_s.arg(response.status);
        const ordered_json body = JsonInput::parse(response.body.toStdString());
        if (!looksLikeA1111Options(body)) {
            co_return ImageGenUnreachableError(kA1111Name, {}, ImageGenUnreachableKind::wrongServer).userMessage();
        }
        const auto checkpoint = body.find("sd_model_checkpoint");
        currentModel = checkpoint != body.end() && checkpoint->is_string()
                           ? std::optional<QString>(QString::fromStdString(checkpoint->get<std::string>()))
                           : std::nullopt;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (text.contains(u"Connection refused"_s)) {
            co_return u"Connection refused. Ensure A1111 is running with the --api and --listen flags."_s;
        }
        co_return text;
    }
}

// The ranges are plain ASCII, so accented letters go too, as do dots and path separators: "../my
// cat" becomes "mycat". If nothing is left, "image" stands in. The cut at 120 leaves room for
// time, index and extension.
QString ImageGenerationService::safeFilePrefix(const QString &prefix)
{
    QString safe;
    for (const QChar c : prefix) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (keep) safe.append(c);
    }
    return safe.isEmpty() ? u"image"_s : safe.left(120);
}

// Nothing is awaited inside, so the files are written on the caller's thread before the task is
// returned. A failure at the third picture leaves the first two on disk, though their paths are
// not returned.
QCoro::Task<QStringList> ImageGenerationService::saveImages(QList<QByteArray> images, QString prefix)
{
    const QString folder = AppPaths::generatedImagesDir();
    if (!QDir().mkpath(folder)) throw ImageGenError(u"Could not create "_s + folder);
    const QString safe = safeFilePrefix(prefix);
    QStringList paths;
    for (int i = 0; i < images.size(); ++i) {
        // The index keeps names apart when several pictures are written within the same
        // millisecond.
        const QString name = u"%1_%2_%3%4"_s.arg(safe)
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(i)
                                 .arg(mediaExtensionForBytes(images[i]));
        const QString path = QDir(folder).absoluteFilePath(name);
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a write cut
        // short does not leave half a picture under the final name.
        if (!file.open(QIODevice::WriteOnly) || file.write(images[i]) != images[i].size() || !file.commit()) {
            throw ImageGenError(u"Could not write "_s + path + u": "_s + file.errorString());
        }
        paths.append(path);
    }
    co_return paths;
}

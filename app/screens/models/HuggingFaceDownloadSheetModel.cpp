/*
 * Searches the model hub, lists what it finds, and turns a picked file or pasted text into a
 * download for the device or for LM Studio. Typing reaches _loadModels() through a debounce timer;
 * a chosen repository opens a HfQuantPickerModel whose handler leads back into _startDownload(),
 * where pasted LM Studio ids arrive too. open() has to come first, because m_open gates the
 * searches started by typing and every hand-over, and search results that return after close() are
 * dropped. The coroutines hold a QPointer to this object and test it after waiting, before they
 * touch members again.
 */
#include "screens/models/HuggingFaceDownloadSheetModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/models/HfQuantPickerModel.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/ErrorText.h"
#include "utils/LocalhostConnectionError.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

QString sheetText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

} // namespace

HuggingFaceDownloadSheetModel::HuggingFaceDownloadSheetModel(QObject *parent) : QObject(parent)
{
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDebounceMs);
    // The text is read when the timer fires, so the search uses the latest input and not the one
    // that started the timer.
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { _loadModels(m_searchText.trimmed()); });
}

HuggingFaceDownloadSheetModel::~HuggingFaceDownloadSheetModel() = default;

void HuggingFaceDownloadSheetModel::setLmStudio(bool on)
{
    const auto target = on ? HuggingFaceDownloadTarget::lmStudio : HuggingFaceDownloadTarget::onDevice;
    if (target == m_target) return;
    m_target = target;
    Q_EMIT targetChanged();
}

SettingsProvider *HuggingFaceDownloadSheetModel::settingsProvider() const
{
    return qobject_cast<SettingsProvider *>(m_settings.data());
}

void HuggingFaceDownloadSheetModel::setSettingsProvider(SettingsProvider *provider)
{
    if (provider == m_settings) return;
    m_settings = provider;
    Q_EMIT targetChanged();
}

void HuggingFaceDownloadSheetModel::setSearchText(const QString &text)
{
    if (text == m_searchText) return;
    m_searchText = text;
    Q_EMIT searchChanged();
    // Only the last change within the debounce time sends a search.
    if (m_open) m_searchDebounce.start();
}

// This filter is part of the hub request, so a change needs a new search, which starts without the
// debounce.
void HuggingFaceDownloadSheetModel::setLmStudioFilter(bool on)
{
    if (on == m_lmStudioFilter) return;
    m_lmStudioFilter = on;
    Q_EMIT searchChanged();
    if (m_open) _loadModels(m_searchText.trimmed());
}

// Works on results already loaded: m_shown is rebuilt from m_all, so switching the filter off
// brings the hidden models back without a request.
void HuggingFaceDownloadSheetModel::setChatModelsFilter(bool on)
{
    if (on == m_chatModelsFilter) return;
    m_chatModelsFilter = on;
    m_shown = _applyFilters(m_all);
    Q_EMIT searchChanged();
}

QList<HfModelSummary> HuggingFaceDownloadSheetModel::_applyFilters(const QList<HfModelSummary> &list) const
{
    if (!m_chatModelsFilter) return list;
    QList<HfModelSummary> out;
    for (const HfModelSummary &summary : list)
        if (summary.isTextGeneration()) out.append(summary);
    return out;
}

QVariantList HuggingFaceDownloadSheetModel::results() const
{
    QVariantList tiles;
    for (const HfModelSummary &summary : m_shown) {
        QStringList chips{AppLocalizations::instance().format(
            u"hfDownloadsCount"_s, {{u"downloadCount"_s, HuggingFaceHubService::formatDownloads(summary.downloads)}})};
        // The chat filter uses the same test, so with that filter on every tile carries this chip.
        if (summary.isTextGeneration()) chips.append(sheetText(u"chatTab"_s));
        if (summary.isLmStudioTagged()) chips.append(u"GGUF"_s);
        tiles.append(QVariantMap{{u"id"_s, summary.id},
                                 {u"shortName"_s, summary.shortName()},
                                 {u"owner"_s, summary.owner()},
                                 {u"chips"_s, chips}});
    }
    return tiles;
}

QString HuggingFaceDownloadSheetModel::pasteInstructions() const
{
    return sheetText(lmStudio() ? u"hfPasteInstructionsLmStudio"_s : u"hfPasteInstructions"_s);
}

QString HuggingFaceDownloadSheetModel::pasteHint() const
{
    return HuggingFaceHubService::hubBaseUrl() + u"/owner/repo"_s;
}

void HuggingFaceDownloadSheetModel::open()
{
    if (m_open) return;
    // Set before the search starts, because _loadModels() discards its result when the sheet is
    // not open. The check above keeps a second call from sending another search.
    m_open = true;
    _loadModels(QString());
}

// Requests already under way are not cancelled; their results just no longer count. Stopping the
// timer drops a search not yet sent, the cleared m_open silences _loadModels() and
// _startDownload(), and the raised m_infoGeneration makes loadInfo() discard its answer.
void HuggingFaceDownloadSheetModel::close()
{
    m_open = false;
    m_searchDebounce.stop();
    ++m_infoGeneration;
    backToBrowse();
}

void HuggingFaceDownloadSheetModel::retry()
{
    _loadModels(m_searchText.trimmed());
}

// Takes the query by value because the coroutine outlives the call. m_lastQuery names the search
// that counts: if "lla" is still waiting when "llama" starts, the reply for "lla" finds a
// different m_lastQuery and leaves, and the later search ends the loading state.
QCoro::Task<void> HuggingFaceDownloadSheetModel::_loadModels(QString query)
{
    QPointer<HuggingFaceDownloadSheetModel> self(this);
    m_loading = true;
    m_error.clear();
    m_lastQuery = query;
    Q_EMIT searchChanged();
    QList<HfModelSummary> found;
    QString failure;
    bool failed = false;
    try {
        found = co_await HuggingFaceHubService::instance().searchModels(query, m_lmStudioFilter);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
        failed = true;
    }
    // A closed sheet, or a search overtaken by a newer query, changes nothing.
    if (!self || !m_open || m_lastQuery != query) co_return;
    if (failed) {
        // A failed search sets only the error; m_all and m_shown keep the models found before.
        m_error = failure;
    } else {
        m_all = found;
        m_shown = _applyFilters(found);
    }
    m_loading = false;
    Q_EMIT searchChanged();
}

// Replaces a picker that is already open. The new one starts loading inside its constructor. Its
// handler holds the repository by value and the sheet through a QPointer, so a late call finds a
// null pointer instead of a deleted sheet.
void HuggingFaceDownloadSheetModel::openQuantPicker(const QString &repo)
{
    if (m_picker) m_picker->deleteLater();
    m_quantRepo = repo;
    QPointer<HuggingFaceDownloadSheetModel> self(this);
    m_picker = new HfQuantPickerModel(
        repo, m_target, settingsProvider(),
        [self, repo](HfGgufFile file) -> QCoro::Task<void> {
            const HuggingFaceDownloadSelection selection{.repo = repo, .file = file, .isPastedReference = false};
            if (self) co_await self->_startDownload(selection);
        },
        this);
    Q_EMIT pageChanged();
}

void HuggingFaceDownloadSheetModel::backToBrowse()
{
    // With no picker open there is nothing to signal, so close() can call this in either state.
    if (!m_picker && m_quantRepo.isEmpty()) return;
    // Deletion has to wait for the event loop: after a picked file, _startDownload() gets here
    // while the picker's own hand-over is still awaiting it.
    if (m_picker) m_picker->deleteLater();
    m_picker = nullptr;
    m_quantRepo.clear();
    Q_EMIT pageChanged();
}

// A loose first test: the text names the hub's host, or has a slash and no dot before it.
// "owner/model@q4_k_m" passes, "example.com/model" does not. repoOfPaste() is the strict one.
bool HuggingFaceDownloadSheetModel::_looksLikeHf(const QString &text)
{
    if (text.contains(HuggingFaceHubService::hubOrigin().host())) return true;
    const QStringList parts = text.split(u'/');
    return parts.size() >= 2 && !parts[0].contains(u'.');
}

// Reduces a hub address or plain text to "owner/repo", or gives nothing when the first two pieces
// are not valid names. Later pieces are ignored, so an address with the path /owner/repo/tree/main
// gives "owner/repo".
std::optional<QString> HuggingFaceDownloadSheetModel::repoOfPaste(const QString &text)
{
    QStringList parts;
    const QUrl url(text);
    if (HuggingFaceHubService::isHubAddress(url)) parts = url.path().split(u'/', Qt::SkipEmptyParts);
    // A hub address with fewer than two path pieces also gets here. Splitting the whole text then
    // puts its scheme first, as in "https:", and the colon makes the pattern below refuse it.
    if (parts.size() < 2) parts = text.split(u'/');
    if (parts.size() < 2) return std::nullopt;
    // The id goes into the hub's request paths: owner and name take the hub's
    // own characters only, so no text can reach another path or a query.
    static const QRegularExpression segment(u"^[A-Za-z0-9][A-Za-z0-9_.-]*$"_s);
    if (!segment.match(parts[0]).hasMatch() || !segment.match(parts[1]).hasMatch() || parts[0].contains(u'.'))
        return std::nullopt;
    return parts[0] + u'/' + parts[1];
}

// "owner/model-GGUF" with "Q4_K_M" becomes "model-GGUF · Q4_K_M". Without a slash lastIndexOf()
// gives -1, so the cut starts at 0 and keeps the whole name.
QString HuggingFaceDownloadSheetModel::lmStudioLabel(const QString &repo, const QString &quantization)
{
    const QString name = repo.mid(repo.lastIndexOf(u'/') + 1);
    return quantization.isEmpty() ? name : name + u" · "_s + quantization;
}

// The result says whether the text was accepted, not whether a download succeeded; a later failure
// is reported through notice().
bool HuggingFaceDownloadSheetModel::submitPaste(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) return false;
    // LM Studio takes its own model ids ("owner/model@q4_k_m") as they are; a
    // hub address is a hub reference, and one without owner and repository is
    // refused rather than handed over as an id.
    const bool hubAddress = text.contains(HuggingFaceHubService::hubOrigin().host(), Qt::CaseInsensitive);
    // For LM Studio, "model-7b" has no slash and "owner/model@q4_k_m" fails repoOfPaste() at the
    // "@", so both are sent unchanged. "owner/model" passes both tests and goes on to the
    // quantisation picker.
    if (lmStudio() && !hubAddress && (!_looksLikeHf(text) || !repoOfPaste(text))) {
        _startDownload(HuggingFaceDownloadSelection{.repo = text, .file = {}, .isPastedReference = true});
        return true;
    }
    const std::optional<QString> repo = repoOfPaste(text);
    if (!repo) {
        Q_EMIT notice(sheetText(u"hfInvalidRepo"_s), u"error"_s, QString(), 3000);
        return false;
    }
    openQuantPicker(*repo);
    return true;
}

// Picked files and pasted ids both end here. A std::exception from the hand-over is turned into a
// notice and goes no further, so the picker's await ends normally and its tiles are enabled again.
QCoro::Task<void> HuggingFaceDownloadSheetModel::_startDownload(HuggingFaceDownloadSelection selection)
{
    if (!m_open) co_return;
    QPointer<HuggingFaceDownloadSheetModel> self(this);
    const SelectionHandler handler = m_handler;
    QString failure;
    bool failed = false;
    // A hand-over that finished after the sheet closed can have left its note behind; without this
    // it would be shown for the new download.
    m_handOverNote.clear();
    try {
        if (handler)
            co_await handler(selection);
        else
            co_await defaultHandOver(selection);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
        failed = true;
    }
    // Closing the sheet does not stop a hand-over, it only keeps the outcome from being announced.
    if (!self || !m_open) co_return;
    if (!failed) {
        const QString done = m_handOverNote.isEmpty() ? sheetText(u"hfDownloadInBackground"_s) : m_handOverNote;
        m_handOverNote.clear();
        Q_EMIT notice(done, u"success"_s, QString(), 3000);
        // Only success leaves the picker. After a failure it stays open, so another file can be
        // tried.
        backToBrowse();
        co_return;
    }
    if (LocalhostConnectionError::matches(failure)) {
        Q_EMIT notice(sheetText(u"localhostConnectionHelp"_s), u"error"_s, QString(), 8000);
        co_return;
    }
    const QString text = lmStudio() && HfQuantPickerModel::_looksLikeUnreachable(failure)
                             ? sheetText(u"checkLmStudioRunning"_s)
                             : sheetText(u"couldNotStartDownload"_s);
    // A message with "Show details" stays until dismissed.
    Q_EMIT notice(text, u"error"_s, failure, 0);
}

// Runs when no handler is set. Failures leave as exceptions for _startDownload(), which also reads
// m_handOverNote once this has finished.
QCoro::Task<void> HuggingFaceDownloadSheetModel::defaultHandOver(HuggingFaceDownloadSelection selection)
{
    if (!lmStudio()) {
        // The store downloads every part of a split model, starting with the one the reference names.
        const QString reference = selection.onDeviceRef();
        co_await LocalModelDownloadService::instance().addCustomFromHuggingFace(reference);
        co_return;
    }
    QPointer<SettingsProvider> settings = settingsProvider();
    if (!settings) throw HuggingFaceHubException(u"No LM Studio server is configured."_s);
    // Pasted text goes to LM Studio as it is; a picked file as the repository's page and its quantisation.
    // Every argument is a named value: GCC 12 mishandles temporaries and ?: inside co_await.
    const QString quant = selection.file.quantization;
    const QString modelRef = selection.isPastedReference ? selection.repo : selection.repoUrl();
    const QString label = selection.isPastedReference ? selection.repo : lmStudioLabel(selection.repo, quant);
    std::optional<QString> quantization;
    // A picked "owner/model-GGUF" with Q4_K_M is sent as the repository's page plus that
    // quantisation. A pasted id already says all it has to say, and the blank placeholder has no
    // quantisation, so in both cases the value stays unset.
    if (!selection.isPastedReference && !quant.isEmpty()) quantization = quant;
    QPointer<HuggingFaceDownloadSheetModel> self(this);
    const QVariantMap reply = co_await settings->lmStudioDownloads().downloadModel(modelRef, label, quantization);
    // Nothing to follow: the server has the model already.
    if (self && reply.value(u"status"_s).toString() == u"already_downloaded")
        m_handOverNote = sheetText(u"modelAlreadyDownloaded"_s);
}

// Returns without waiting for the details; they arrive with infoChanged().
void HuggingFaceDownloadSheetModel::showModelInfo(const QString &repo)
{
    loadInfo(repo);
}

// Old details and errors are cleared first, so the view never shows one model's data under
// another's name. If a second repository is opened while the first is loading, the first reply
// finds a newer m_infoGeneration and is dropped; close() uses the same counter.
QCoro::Task<void> HuggingFaceDownloadSheetModel::loadInfo(QString repo)
{
    QPointer<HuggingFaceDownloadSheetModel> self(this);
    const int generation = ++m_infoGeneration;
    m_infoLoading = true;
    m_info.clear();
    m_infoError.clear();
    Q_EMIT infoChanged();
    HfModelDetails details;
    QString failure;
    bool failed = false;
    try {
        details = co_await HuggingFaceHubService::instance().fetchModelDetails(repo);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
        failed = true;
    }
    if (!self || generation != m_infoGeneration) co_return;
    m_infoLoading = false;
    if (failed) {
        // An exception can carry an empty text, so a general error word fills the gap in the
        // message.
        m_infoError = AppLocalizations::instance().format(
            u"fetchQuantizationsFailed"_s, {{u"errorText"_s, failure.isEmpty() ? sheetText(u"error"_s) : failure}});
        Q_EMIT infoChanged();
        co_return;
    }
    AppLocalizations &l10n = AppLocalizations::instance();
    QStringList chips{
        l10n.format(u"hfDownloadsCount"_s,
                    {{u"downloadCount"_s, HuggingFaceHubService::formatDownloads(details.downloads)}}),
        l10n.format(u"hfLikesCount"_s, {{u"likeCount"_s, details.likes}}),
    };
    if (details.pipelineTag) chips.append(l10n.format(u"hfPipelineTag"_s, {{u"taskName"_s, *details.pipelineTag}}));
    if (details.isLmStudioTagged()) chips.append(sheetText(u"hfLmStudioBadge"_s));
    const QString shortName = repo.contains(u'/') ? repo.section(u'/', -1) : repo;
    // A missing base model or licence becomes an empty string, so the map has the same keys for
    // every model. The title is cut from the requested id, while repoId is the one in the hub's
    // reply. At most the first 12 tags are passed on.
    m_info = {
        {u"title"_s, shortName},
        {u"repoId"_s, details.id},
        {u"chips"_s, chips},
        {u"baseModel"_s,
         details.baseModel ? l10n.format(u"hfBaseModel"_s, {{u"modelName"_s, *details.baseModel}}) : QString()},
        {u"license"_s,
         details.license ? l10n.format(u"hfLicense"_s, {{u"licenseName"_s, *details.license}}) : QString()},
        {u"tags"_s, details.tags.mid(0, 12)},
    };
    Q_EMIT infoChanged();
}

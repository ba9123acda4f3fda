/*
 * Loads the GGUF choices of one repository as soon as the object is built, turns them into tile
 * maps for QML and passes the tapped one to the handler given at construction. Two members steer
 * it: m_generation decides which load may still write its result, and m_selectingKey, while set,
 * blocks further choices. Loading and hand-over are coroutines whose callers drop the task, so
 * their outcome shows only through changed(). A failed load leaves its text in m_error, from which
 * the headline and second line are worked out on demand.
 */
#include "screens/models/HfQuantPickerModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "utils/ErrorText.h"
#include "utils/LocalhostConnectionError.h"

#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

QString pickerText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

} // namespace

HfQuantPickerModel::HfQuantPickerModel(QString repo, HuggingFaceDownloadTarget target, SettingsProvider *settings,
                                       SelectHandler onSelect, QObject *parent)
    : QObject(parent), m_repo(std::move(repo)), m_target(target), m_settings(settings), m_onSelect(std::move(onSelect))
{
    runLoad();
}

// The key ties a tile to its file when select() gets it back. Without a path, quantisation and
// name are joined, so the blank placeholder made for LM Studio gets the key "|" and can still be
// chosen.
QString HfQuantPickerModel::_fileKey(const HfGgufFile &file)
{
    return file.path.isEmpty() ? file.quantization + u'|' + file.fileName : file.path;
}

bool HfQuantPickerModel::_isRecommended(const HfGgufFile &file)
{
    return file.quantization.toUpper().contains(u"Q4_K_M"_s);
}

// The tests run in order and look for substrings of the upper-cased name: "iq4_xs" counts as Q4
// and gets the balanced label, "BF16" the higher-quality one. A name with none of the tokens, such
// as "F32", falls through to the plain download label.
QString HfQuantPickerModel::plainQuantLabel(const QString &quantization)
{
    const QString q = quantization.toUpper();
    const auto any = [&q](std::initializer_list<const char16_t *> tokens) {
        return std::any_of(tokens.begin(), tokens.end(), [&q](const char16_t *t) { return q.contains(t); });
    };
    if (any({u"Q2", u"IQ2", u"Q3"})) return pickerText(u"hfQuantSmallerFaster"_s);
    if (any({u"Q4", u"IQ4"})) return pickerText(u"hfQuantBalanced"_s);
    if (any({u"Q5", u"Q6", u"Q8", u"F16", u"BF16", u"FP16"})) return pickerText(u"hfQuantHigherQuality"_s);
    return pickerText(u"download"_s);
}

QString HfQuantPickerModel::tileSubtitle(const HfGgufFile &file)
{
    if (file.quantization.isEmpty())
        return file.size >= 1 ? HuggingFaceHubService::formatBytes(file.size) : pickerText(u"hfQuantDefaultFile"_s);
    if (file.size >= 1) return file.quantization + u" · "_s + HuggingFaceHubService::formatBytes(file.size);
    return file.quantization;
}

// The message is lower-cased before the comparison, so a new needle has to be written in lower
// case or it can never match.
bool HfQuantPickerModel::_looksLikeUnreachable(const QString &text)
{
    const QString lower = text.toLower();
    for (const char16_t *needle :
         {u"connection refused", u"socketexception", u"failed host lookup", u"network is unreachable", u"timed out",
          u"timeout", u"connection reset", u"os error", u"errno = 61", u"errno = 111"})
        if (lower.contains(needle)) return true;
    return false;
}

QString HfQuantPickerModel::errorHeadlineFor(const QString &text, bool lmStudio)
{
    // A text that passes both checks gets the localhost help, whichever target is set, so this
    // test has to stay first.
    if (LocalhostConnectionError::matches(text)) return pickerText(u"localhostConnectionHelp"_s);
    if (lmStudio && _looksLikeUnreachable(text)) return pickerText(u"checkLmStudioRunning"_s);
    return pickerText(u"couldNotLoadQuantizations"_s);
}

QString HfQuantPickerModel::errorSecondLineFor(const QString &text, bool lmStudio)
{
    // This is the exact opposite of the condition that selects the "check LM Studio" headline
    // above. The two must change together, or the second line would appear under the wrong
    // headline.
    if (LocalhostConnectionError::matches(text) || !lmStudio || !_looksLikeUnreachable(text)) return {};
    return pickerText(u"couldNotReachLmStudio"_s);
}

QString HfQuantPickerModel::errorHeadline() const
{
    return failed() ? errorHeadlineFor(errorText(), isLmStudio()) : QString();
}

QString HfQuantPickerModel::errorSecondLine() const
{
    return failed() ? errorSecondLineFor(errorText(), isLmStudio()) : QString();
}

QString HfQuantPickerModel::hint() const
{
    return pickerText(isLmStudio() ? u"hfQuantPickerHintLmStudio"_s : u"hfQuantPickerHint"_s);
}

QString HfQuantPickerModel::countText() const
{
    return AppLocalizations::instance().format(u"hfGgufFilesCount"_s, {{u"count"_s, m_files.size()}});
}

QVariantList HfQuantPickerModel::fileTiles() const
{
    QVariantList tiles;
    for (const HfGgufFile &file : m_files) {
        const QString key = _fileKey(file);
        // An empty optional equals no string, so without a running hand-over no tile is selected.
        // During one, the chosen tile is marked and all tiles are disabled.
        const bool selected = m_selectingKey == key;
        tiles.append(QVariantMap{
            {u"key"_s, key},
            {u"title"_s, file.quantization.isEmpty() ? pickerText(u"download"_s) : plainQuantLabel(file.quantization)},
            {u"subtitle"_s, tileSubtitle(file)},
            {u"recommended"_s, !file.quantization.isEmpty() && _isRecommended(file)},
            {u"selected"_s, selected},
            {u"enabled"_s, !m_selectingKey.has_value()},
            {u"parts"_s, file.partPaths.size()},
        });
    }
    return tiles;
}

QCoro::Task<QList<HfGgufFile>> HfQuantPickerModel::_loadFiles()
{
    // Every await goes into a variable first: GCC 12 mishandles temporaries around co_await.
    const QString repo = m_repo;
    QList<HfGgufFile> files;
    if (!isLmStudio()) {
        files = co_await HuggingFaceHubService::instance().listGgufFiles(repo);
        co_return files;
    }
    QPointer<SettingsProvider> settings = qobject_cast<SettingsProvider *>(m_settings.data());
    // The exception ends up in runLoad(), which shows it like a failed request.
    if (!settings) throw HuggingFaceHubException(u"No LM Studio server is configured."_s);
    const QStringList names = co_await settings->lmStudioDownloads().hfQuantizations(repo);
    if (names.isEmpty()) {
        // LM Studio names nothing: one placeholder lets it choose the file itself.
        files.append(HfGgufFile());
        co_return files;
    }
    files = co_await HuggingFaceHubService::instance().ggufFilesForLmStudioQuants(repo, names);
    co_return files;
}

// Clears the old list and error before the first wait, so the page shows its loading state at
// once. Each call takes a new generation number: if retry() starts load 2 while load 1 is waiting,
// load 1 comes back, finds 1 != 2 and leaves the newer state alone.
QCoro::Task<void> HfQuantPickerModel::runLoad()
{
    QPointer<HfQuantPickerModel> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    m_showingDetails = false;
    m_files.clear();
    Q_EMIT changed();
    QList<HfGgufFile> files;
    std::optional<QString> failure;
    try {
        files = co_await _loadFiles();
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    // The object may be gone after the await, so self has to be tested before m_generation is
    // read.
    if (!self || generation != m_generation) co_return;
    m_files = files;
    m_error = failure;
    m_loading = false;
    Q_EMIT changed();
}

void HfQuantPickerModel::retry()
{
    m_selectingKey.reset();
    runLoad();
}

void HfQuantPickerModel::toggleDetails()
{
    m_showingDetails = !m_showingDetails;
    Q_EMIT changed();
}

// An unknown key is ignored, as is any key during a load, when m_files is empty. If two files
// share a key, the first one wins.
void HfQuantPickerModel::select(const QString &key)
{
    for (const HfGgufFile &file : std::as_const(m_files))
        if (_fileKey(file) == key) {
            _onSelect(file);
            return;
        }
}

void HfQuantPickerModel::_onSelect(const HfGgufFile &file)
{
    // One choice at a time. Checked here rather than inside the coroutine:
    // a coroutine that ends before its first suspension is where GCC 12
    // mishandles by-value parameters.
    if (m_selectingKey || !m_onSelect) return;
    // Must be set before handOver() starts: that coroutine runs at once up to its first suspension
    // and clears the key at its end, so setting it afterwards could leave the page locked.
    m_selectingKey = _fileKey(file);
    Q_EMIT changed();
    handOver(file);
}

// Takes the file by value because a retry can clear m_files while the handler is still waiting.
// The handler is copied for a similar reason: if the picker is deleted meanwhile, the lambda's
// captures must outlive the await.
QCoro::Task<void> HfQuantPickerModel::handOver(HfGgufFile file)
{
    QPointer<HfQuantPickerModel> self(this);
    // The sheet's handler reports its own failures; this page only ends the hand-over.
    const SelectHandler handler = m_onSelect;
    try {
        co_await handler(file);
    } catch (...) {
        // Failed or not, the page takes taps again.
    }
    if (!self) co_return;
    m_selectingKey.reset();
    Q_EMIT changed();
}

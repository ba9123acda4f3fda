/*
 * Turns text typed by the user into an LM Studio download, either directly or by way of a list of
 * quantisations. start() sends repository references to listTask(), whose answer feeds
 * quantizations(), and pick() passes the chosen entry to downloadTask(); other text goes to
 * downloadTask() at once. A generation counter drops listings that were overtaken, while m_picking
 * lets one download request run at a time.
 */
#include "screens/models/LmStudioQuantPickerModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/SettingsProvider.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ErrorText.h"

#include <QRegularExpression>
#include <QVariantMap>

using namespace Qt::StringLiterals;

LmStudioQuantPickerModel::LmStudioQuantPickerModel(QObject *parent) : QObject(parent) {}

void LmStudioQuantPickerModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    Q_EMIT changed();
}

QVariantList LmStudioQuantPickerModel::quantizations() const
{
    // The match ignores case, so "model-q4_k_m" is flagged as recommended just like "Q4_K_M".
    QVariantList out;
    for (const QString &name : m_quants)
        out.append(QVariantMap{{u"quantization"_s, name}, {u"recommended"_s, name.toUpper().contains(u"Q4_K_M"_s)}});
    // The empty entry stands only for a finished, error-free listing with no names. While loading,
    // after a failure or after reset() the list stays empty, so no choice is offered too early.
    if (out.isEmpty() && !m_loading && m_error.isEmpty() && !m_repository.isEmpty())
        out.append(QVariantMap{{u"quantization"_s, QString()}, {u"recommended"_s, false}});
    return out;
}

std::optional<QString> LmStudioQuantPickerModel::repositoryOf(const QString &input)
{
    QString text = input.trimmed();
    // Trailing slashes are dropped only behind the hub address: the address followed by
    // "owner/name/" gives "owner/name", but a bare "owner/name/" is no repository.
    if (text.startsWith(LMStudioService::modelHubWebAddress)) {
        text = text.mid(LMStudioService::modelHubWebAddress.size());
        while (text.endsWith(u'/'))
            text.chop(1);
    }
    // Exactly one slash is allowed and the owner must begin with a letter or digit, so
    // "owner/name/tree/main" yields none and start() passes it on as plain text.
    static const QRegularExpression repo(u"^[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9_.-]+$"_s);
    if (!repo.match(text).hasMatch()) return std::nullopt;
    return text;
}

QString LmStudioQuantPickerModel::labelFor(const QString &repository, const QString &quantization)
{
    // "owner/name" with "Q4_K_M" gives "name · Q4_K_M". Without a slash lastIndexOf() returns -1,
    // so the cut starts at 0 and keeps the whole text.
    const QString name = repository.mid(repository.lastIndexOf(u'/') + 1);
    return quantization.isEmpty() ? name : name + u" · "_s + quantization;
}

bool LmStudioQuantPickerModel::start(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || !m_settings) return false;
    const auto repository = repositoryOf(text);
    if (!repository) {
        // Not a hub repository: LM Studio gets the text unchanged, named after itself.
        downloadTask(text, text, std::nullopt);
        return false;
    }
    listTask(*repository);
    return true;
}

void LmStudioQuantPickerModel::reset()
{
    // Raising the generation makes a listing still in flight discard its answer. m_picking stays
    // as it is, because a running download is not cancelled here and clears the flag itself.
    ++m_generation;
    m_repository.clear();
    m_quants.clear();
    m_error.clear();
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> LmStudioQuantPickerModel::listTask(QString repository)
{
    QPointer<LmStudioQuantPickerModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    // Each listing remembers its own number: if a second call raises the counter from 1 to 2, the
    // first one's late answer compares 1 with 2 and is dropped.
    const int generation = ++m_generation;
    m_repository = repository;
    m_quants.clear();
    m_error.clear();
    m_loading = true;
    Q_EMIT changed();
    QStringList names;
    QString failure;
    try {
        if (settings) names = co_await settings->getLmStudioHfQuantizations(repository);
    } catch (const std::exception &e) {
        failure = ErrorText::ofException(e);
    }
    // A newer repository (or a closed picker) replaced this one.
    if (!self || generation != m_generation) co_return;
    m_quants = names;
    m_error = failure;
    m_loading = false;
    Q_EMIT changed();
}

void LmStudioQuantPickerModel::pick(const QString &quantization)
{
    if (m_picking || m_repository.isEmpty()) return;
    downloadTask(LMStudioService::modelHubWebAddress + m_repository, labelFor(m_repository, quantization),
                 quantization.isEmpty() ? std::nullopt : std::optional<QString>(quantization));
}

QCoro::Task<bool> LmStudioQuantPickerModel::downloadTask(QString modelRef, QString label,
                                                         std::optional<QString> quantization)
{
    QPointer<LmStudioQuantPickerModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    // start() does not check m_picking, so this guard is what keeps typed text from starting a
    // second request beside a running one.
    if (!settings || m_picking) co_return false;
    m_picking = true;
    Q_EMIT changed();
    bool ok = false;
    QString failure;
    QVariantMap reply;
    try {
        reply = co_await settings->downloadModel(modelRef, label, quantization);
        ok = true;
    } catch (const std::exception &e) {
        failure = ErrorText::ofException(e);
    }
    // The model may have been destroyed during the wait; from here on members are touched, so only
    // the result is returned then.
    if (!self) co_return ok;
    m_picking = false;
    Q_EMIT changed();
    if (!ok) {
        // The settings owner keeps the full sentence in its connection error too.
        Q_EMIT notice(u"Failed to download model: "_s + failure, false);
        co_return false;
    }
    if (reply.value(u"status"_s).toString() == u"already_downloaded")
        Q_EMIT notice(AppLocalizations::instance().text(u"modelAlreadyDownloaded"_s), true);
    else
        Q_EMIT downloadStarted();
    co_return true;
}

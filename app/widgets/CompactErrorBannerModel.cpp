/*
 * Keeps the inputs of one error banner and the view computed from them. A setter ignores a value
 * equal to the current one; otherwise it stores the value and runs rebuild(), which recomputes the
 * whole view and emits inputChanged. The report and copy calls go out to the support flow, the
 * toast and the clipboard and leave inputs and view as they are.
 */
#include "widgets/CompactErrorBannerModel.h"

#include "l10n/AppLocalizations.h"
#include "services/support/SupportTicketFlow.h"
#include "widgets/GlassToast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

CompactErrorBannerModel::CompactErrorBannerModel(QObject *parent) : QObject(parent)
{
    rebuild();
}

void CompactErrorBannerModel::rebuild()
{
    // The flags exist twice, as the members behind the properties and as copies in m_input. They
    // are copied before build() runs, so a flag written without a rebuild would not reach the
    // view.
    m_input.hasExtraActions = m_hasExtraActions;
    m_input.hasAdjustMaxTokens = m_hasAdjustMaxTokens;
    m_input.hasImageSettings = m_hasImageSettings;
    m_input.hasCompressAndResend = m_hasCompressAndResend;
    m_view = CompactErrorBanner::build(m_input);
    Q_EMIT inputChanged();
}

void CompactErrorBannerModel::setFlag(bool &field, bool value)
{
    if (field == value) return;
    field = value;
    rebuild();
}

void CompactErrorBannerModel::setMessage(const QString &message)
{
    if (message == m_input.message) return;
    m_input.message = message;
    rebuild();
}

void CompactErrorBannerModel::setDetail(const QString &detail)
{
    // Empty text becomes nullopt, so clearing a detail that was never set compares equal and emits
    // nothing.
    const std::optional<QString> next = detail.isEmpty() ? std::nullopt : std::optional<QString>(detail);
    if (next == m_input.detail) return;
    m_input.detail = next;
    rebuild();
}

void CompactErrorBannerModel::setHasExtraActions(bool value)
{
    setFlag(m_hasExtraActions, value);
}

void CompactErrorBannerModel::setHasAdjustMaxTokens(bool value)
{
    setFlag(m_hasAdjustMaxTokens, value);
}

void CompactErrorBannerModel::setHasImageSettings(bool value)
{
    setFlag(m_hasImageSettings, value);
}

void CompactErrorBannerModel::setHasCompressAndResend(bool value)
{
    setFlag(m_hasCompressAndResend, value);
}

void CompactErrorBannerModel::setLargeImageBytes(double bytes)
{
    // Values below 1 mean no image, and so does NaN, for which the comparison is false. The
    // fraction is cut before comparing: 2500.7 after 2500 causes no rebuild.
    const std::optional<qint64> next = bytes >= 1 ? std::optional<qint64>(qint64(bytes)) : std::nullopt;
    if (next == m_input.largeImageBytes) return;
    m_input.largeImageBytes = next;
    rebuild();
}

QVariantList CompactErrorBannerModel::actions() const
{
    QVariantList out;
    for (const CompactErrorBanner::Action &action : m_view.actions) {
        // The id doubles as the catalogue key of the label, so renaming an action also changes
        // which text is looked up.
        out.append(QVariantMap{{QStringLiteral("id"), action.id},
                               {QStringLiteral("label"), AppLocalizations::instance().text(action.id)},
                               {QStringLiteral("icon"), action.icon},
                               {QStringLiteral("enabled"), action.enabled}});
    }
    return out;
}

namespace
{

bool showSupportOutcome(const SupportTicketFlow::Outcome &outcome)
{
    // The toast and the result are independent: a notice is shown whether or not the flow opened.
    if (outcome.notice) GlassToast::instance().show(outcome.noticeIcon, *outcome.notice);
    return outcome.opened;
}

} // namespace

bool CompactErrorBannerModel::reportToSupport()
{
    return showSupportOutcome(SupportTicketFlow::openFromError(m_input.message, m_input.detail));
}

bool CompactErrorBannerModel::reportText(const QString &text)
{
    return showSupportOutcome(SupportTicketFlow::openFromError(text));
}

void CompactErrorBannerModel::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(formatForDialog(text));
}

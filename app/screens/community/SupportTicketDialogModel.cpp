/*
 * Backs the dialog that files an idea or an error ticket, the rules for picking attachments, and
 * the preview of a stored log. A draft fills the dialog's state; submitting uploads the staged
 * files first, then sends the request with the attachments that came back. The picker rules hold
 * no state and return a new list or an error. Submission and log loading are coroutines that can
 * outlive their model, so each holds a QPointer to it and tests that after a suspension before
 * touching members.
 */
#include "screens/community/SupportTicketDialogModel.h"

#include "l10n/L10nText.h"
#include "screens/community/CommunityScreenSupport.h"
#include "services/community/FeatureAttachmentService.h"
#include "services/community/FeatureRequestRows.h"
#include "services/community/FeatureRequestService.h"
#include "services/support/SupportTicketFlow.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <exception>

using namespace CommunityScreenSupport;

SupportTicketDialogModel::SupportTicketDialogModel(QObject *parent) : QObject(parent) {}

// Replaces the whole state, so files staged for an earlier draft are dropped unless the new draft
// lists them. The map itself is kept because fromError() and the fingerprint are read from it
// later.
void SupportTicketDialogModel::setDraft(const QVariantMap &draft)
{
    m_draft = draft;
    const QString category = draft.value(QStringLiteral("category")).toString();
    m_category = category.isEmpty() ? QStringLiteral("newFeature") : category;
    m_files = draft.value(QStringLiteral("files")).toStringList();
    Q_EMIT changed();
}

void SupportTicketDialogModel::setCategory(const QString &name)
{
    // An empty name leaves the current choice, so together with the fallback in setDraft()
    // m_category is never empty.
    if (name.isEmpty() || name == m_category) return;
    m_category = name;
    Q_EMIT changed();
}

void SupportTicketDialogModel::setFiles(const QStringList &files)
{
    m_files = files;
    Q_EMIT changed();
}

QVariantList SupportTicketDialogModel::categories() const
{
    QVariantList out;
    for (FeatureCategory c : FeatureCategories::all()) {
        out.append(QVariantMap{{QStringLiteral("name"), FeatureCategories::name(c)},
                               {QStringLiteral("label"), FeatureCategories::label(c)}});
    }
    return out;
}

void SupportTicketDialogModel::submit(const QString &title, const QString &description, const QString &name)
{
    runSubmit(title, description, name);
}

// The strings are taken by value: the coroutine's frame must own them once submit() has returned.
QCoro::Task<void> SupportTicketDialogModel::runSubmit(QString title, QString description, QString name)
{
    // A second call during a running submission ends here, before any message or upload.
    if (m_submitting) co_return;
    if (title.trimmed().isEmpty() || description.trimmed().isEmpty()) {
        Q_EMIT message(l10nText("fillTitleAndDescription"), QStringLiteral("error"));
        co_return;
    }
    QPointer<SupportTicketDialogModel> self(this);
    m_submitting = true;
    Q_EMIT changed();
    // Read before the first suspension, so a setDraft() during the upload changes neither the kind
    // of report nor its fingerprint.
    const bool ticket = fromError();
    const QString fingerprint = m_draft.value(QStringLiteral("errorFingerprint")).toString();
    try {
        QList<FeatureAttachment> attachments;
        if (!m_files.isEmpty()) {
            FeatureAttachmentService uploader(*backend());
            // The time in milliseconds tells the submissions' uploads apart: at 1700000000000 the
            // scope is "request_1700000000000".
            const QString scope = QStringLiteral("request_") + QString::number(QDateTime::currentMSecsSinceEpoch());
            attachments = co_await uploader.upload(m_files, scope);
            // If the dialog was destroyed during the upload, the request is not filed.
            if (!self) co_return;
        }
        FeatureRequestService service(backend());
        // The fingerprint goes along only when the draft came from an error and has one; an
        // ordinary idea sends nullopt.
        std::optional<QString> fp =
            ticket && !fingerprint.isEmpty() ? std::optional<QString>(fingerprint) : std::nullopt;
        // A name made only of spaces counts as not given; any other is passed on as typed.
        std::optional<QString> submitter = name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name);
        co_await service.submitRequest(attachments, FeatureCategories::fromString(m_category), description, fp,
                                       submitter, title);
        if (!self) co_return;
        // The dialog is opened again for the next idea: it must not stay busy.
        m_submitting = false;
        Q_EMIT changed();
        Q_EMIT message(ticket ? l10nText("supportTicketSubmitted") : l10nText("featureRequestSubmitted"),
                       QStringLiteral("success"));
        Q_EMIT SupportTicketFlow::instance().requestSubmitted();
        Q_EMIT finished(true);
        co_return;
    } catch (const DuplicateOpenBugException &e) {
        // A duplicate is an answer rather than an error, so no message is emitted. The existing
        // report goes out before finished(false), and the busy flag is cleared before both.
        if (!self) co_return;
        m_submitting = false;
        Q_EMIT changed();
        Q_EMIT duplicateFound(FeatureRequestRows::toVariant(e.existing()));
        Q_EMIT finished(false);
        co_return;
    } catch (const std::exception &e) {
        if (!self) co_return;
        // finished() is not emitted on this path, so the dialog is not told to close; the reset
        // below lets the user submit again with the same staged files.
        Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"));
    }
    m_submitting = false;
    Q_EMIT changed();
}

// Builds the candidate list, cuts it to the maximum and only then validates it. With 2 staged, 2
// chosen and a maximum of 3, the list grows to 4 and loses its last entry. An error result has no
// "files" key, so the caller still holds its old staged list.
QVariantMap AttachmentPickerRules::addFiles(const QStringList &staged, const QVariantList &chosen, int maximum)
{
    QStringList files = staged;
    // A full list comes back unchanged, without another validation.
    if (files.size() >= maximum) return {{QStringLiteral("files"), staged}};
    for (const QVariant &v : chosen) {
        const QUrl url = v.toUrl();
        // QML dialogs give file URLs, while other callers may give plain paths; a path is no
        // local-file URL and is kept as text.
        files.append(url.isLocalFile() ? url.toLocalFile() : v.toString());
    }
    if (files.size() > maximum) files = files.mid(0, maximum);
    try {
        if (const auto problem = FeatureAttachmentService::validate(files))
            return {{QStringLiteral("error"), *problem}};
    } catch (const std::exception &e) {
        return {
            {QStringLiteral("error"), QString(QStringLiteral("Could not pick file: ") + QString::fromUtf8(e.what()))}};
    }
    return {{QStringLiteral("files"), files}};
}

// An index outside the list returns an unchanged copy, since QList::removeAt() requires a valid
// one.
QStringList AttachmentPickerRules::removeAt(const QStringList &staged, int index)
{
    QStringList out = staged;
    if (index >= 0 && index < out.size()) out.removeAt(index);
    return out;
}

bool AttachmentPickerRules::isLog(const QString &path)
{
    return FeatureAttachmentService::isLogPath(path);
}

bool AttachmentPickerRules::isVideo(const QString &path)
{
    return FeatureAttachmentService::isVideoPath(path);
}

bool AttachmentPickerRules::urlAllowed(const QString &url)
{
    return attachmentUrlAllowed(url);
}

QString AttachmentPickerRules::fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

QString AttachmentPickerRules::cameraUnavailable()
{
    return QStringLiteral("Could not capture: no camera is available on this computer.");
}

void AttachmentLogModel::load(const QVariantMap &attachment)
{
    runLoad(attachment);
}

QCoro::Task<void> AttachmentLogModel::runLoad(QVariantMap attachment)
{
    QPointer<AttachmentLogModel> self(this);
    m_loading = true;
    // The old text and error are cleared before the signal, so the view does not show the previous
    // log while the next one loads.
    m_error.clear();
    m_text.clear();
    Q_EMIT changed();
    FeatureAttachment a;
    a.url = attachment.value(QStringLiteral("url")).toString();
    const QString path = attachment.value(QStringLiteral("storagePath")).toString();
    // Assigned only when present, so otherwise the field keeps its default instead of holding an
    // empty path.
    if (!path.isEmpty()) a.storagePath = path;
    a.contentType = attachment.value(QStringLiteral("contentType")).toString();
    try {
        FeatureAttachmentService reader(*backend());
        const QString text = co_await reader.downloadLogText(a);
        if (!self) co_return;
        m_text = text;
    } catch (const std::exception &e) {
        if (!self) co_return;
        m_error = QStringLiteral("Could not load log: ") + QString::fromUtf8(e.what());
    }
    // Reached after success and failure alike, so a failed read also ends the loading state.
    m_loading = false;
    Q_EMIT changed();
}

void AttachmentLogModel::copy()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(m_text);
}

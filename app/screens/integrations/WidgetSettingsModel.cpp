/*
 * Backs the widget settings page: two prompts, a preview of the stored briefing and a refresh on
 * demand. loadAll() fills the members from the widget store, and the save methods write a prompt
 * and update its member at once. refreshNewsNowTask() saves the typed prompt, awaits the news
 * service and reads the briefing again.
 */
#include "screens/integrations/WidgetSettingsModel.h"

#include "l10n/L10nText.h"
#include "services/integrations/NewsWidgetService.h"
#include "services/storage/Preferences.h"
#include "services/widgets/WidgetDataService.h"

WidgetSettingsModel::WidgetSettingsModel(QObject *parent) : QObject(parent) {}

void WidgetSettingsModel::readBriefing()
{
    const std::optional<WidgetDataService::NewsContent> stored = WidgetDataService::newsContent();
    // Depends on whether anything is stored, not on its text, so a briefing with an empty headline
    // still counts.
    m_hasBriefing = stored.has_value();
    m_headline = stored ? stored->title : QString();
    m_body = stored ? stored->body : QString();
    m_generatedAt = stored ? stored->generatedAt : std::nullopt;
}

void WidgetSettingsModel::loadAll()
{
    m_backgroundPrompt = WidgetDataService::store().getString(WidgetDataService::kAutomatedPrompt).value_or(QString());
    m_newsPrompt = WidgetDataService::newsPrompt().value_or(QString());
    readBriefing();
    m_loading = false;
    Q_EMIT changed();
}

QString WidgetSettingsModel::previewHeadline() const
{
    return m_headline.isEmpty() ? QStringLiteral("No content yet") : m_headline;
}

QString WidgetSettingsModel::previewAge() const
{
    // Tests can set the clock to get a fixed age; otherwise the current time is used.
    return formatRelative(m_generatedAt, m_clock ? m_clock() : QDateTime::currentDateTime());
}

void WidgetSettingsModel::savePrompt(const QString &text)
{
    WidgetDataService::saveAutomatedPrompt(text.trimmed());
    m_backgroundPrompt = text.trimmed();
    Q_EMIT changed();
    Q_EMIT toast(QStringLiteral("Widget config saved"));
}

void WidgetSettingsModel::saveNewsPrompt(const QString &text)
{
    WidgetDataService::saveNewsPrompt(text);
    // Updated without waiting for the store, so changed() already shows the trimmed text.
    m_newsPrompt = text.trimmed();
    Q_EMIT changed();
    Q_EMIT toast(QStringLiteral("News prompt saved"));
}

void WidgetSettingsModel::refreshNewsNow(const QString &text)
{
    refreshNewsNowTask(text);
}

// Takes the text by value: a reference from the caller could be dead once the coroutine resumes.
QCoro::Task<void> WidgetSettingsModel::refreshNewsNowTask(QString text)
{
    const QString prompt = text.trimmed();
    if (prompt.isEmpty()) {
        Q_EMIT toast(QStringLiteral("Enter a news prompt first."));
        co_return;
    }
    if (m_refreshing) co_return;
    m_refreshing = true;
    m_newsPrompt = prompt;
    Q_EMIT changed();
    const std::weak_ptr<int> alive = m_alive;
    // Saved before the refresh, so the typed prompt is kept even if the news service then fails.
    co_await WidgetDataService::saveNewsPrompt(prompt);
    std::optional<QString> failure;
    try {
        co_await NewsWidgetService::instance().refreshNow(prompt);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Expired when the model was destroyed during a wait; the members below no longer exist then.
    if (alive.expired()) co_return;
    m_refreshing = false;
    // After a failure the preview keeps the briefing it had.
    if (!failure) readBriefing();
    Q_EMIT changed();
    Q_EMIT toast(failure ? QString(QStringLiteral("Refresh failed: ") + *failure)
                         : QStringLiteral("News widget refreshed."));
}

QString WidgetSettingsModel::formatRelative(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time) return QStringLiteral("never");
    // Integer division drops the remainder at each step: 7500 seconds are 125 minutes and read "2h
    // ago"; from 24 hours on, days are shown. A time in the future counts as just now.
    const qint64 minutes = time->secsTo(now) / 60;
    if (minutes < 1) return l10nText("justNow");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours > 23) return QString::number(hours / 24) + QStringLiteral("d ago");
    return QString::number(hours) + QStringLiteral("h ago");
}

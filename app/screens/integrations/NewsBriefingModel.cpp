/*
 * Holds the stored news briefing for the news screen and has a new one made on request. load()
 * copies the widget store into members and emits changed(); ageText() and markdown() are worked
 * out from those members at each read. refreshTask() takes the saved prompt, awaits the news
 * service and then calls load() again, so the screen shows what the store holds by then. The text
 * helpers at the end are static and touch no state.
 */
#include "screens/integrations/NewsBriefingModel.h"

#include "l10n/L10nText.h"
#include "services/integrations/NewsWidgetService.h"
#include "services/widgets/WidgetDataService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

NewsBriefingModel::NewsBriefingModel(QObject *parent) : QObject(parent) {}

NewsBriefingModel::~NewsBriefingModel() = default;

void NewsBriefingModel::load()
{
    const std::optional<WidgetDataService::NewsContent> stored = WidgetDataService::newsContent();
    m_headline = stored ? stored->title : QString();
    m_body = stored ? stored->body : QString();
    m_generatedAt = stored ? stored->generatedAt : std::nullopt;
    m_loading = false;
    Q_EMIT changed();
}

QString NewsBriefingModel::ageText() const
{
    return formatRelative(m_generatedAt, m_clock ? m_clock() : QDateTime::currentDateTime());
}

QString NewsBriefingModel::markdown() const
{
    return toReadableMarkdown(m_body, l10nText("readMore"));
}

void NewsBriefingModel::refresh()
{
    // Dropping the returned task does not cancel it: a QCoro task starts at the call and runs on
    // by itself.
    refreshTask();
}

QCoro::Task<void> NewsBriefingModel::refreshTask()
{
    const QString prompt = WidgetDataService::newsPrompt().value_or(QString());
    if (prompt.trimmed().isEmpty()) {
        Q_EMIT toast(l10nText("newsSetPromptFirst"));
        co_return;
    }
    // A second request during a running refresh ends without a toast. The prompt check stands
    // before this, so an empty prompt is reported even then.
    if (m_refreshing) co_return;
    m_refreshing = true;
    Q_EMIT changed();
    // The model holds the only lasting reference to m_alive, so the weak pointer expires with it.
    // After the await no member may be touched before that check.
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        co_await NewsWidgetService::instance().refreshNow(prompt);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The screen may have closed meanwhile: then the step ends silently.
    if (alive.expired()) co_return;
    // Cleared before load(), whose changed() then announces the new briefing and the end of the
    // refresh together.
    m_refreshing = false;
    load();
    Q_EMIT toast(failure ? l10nText("newsRefreshFailed", {{QStringLiteral("error"), *failure}})
                         : l10nText("newsRefreshed"));
}

bool NewsBriefingModel::linkAllowed(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host check turns away addresses that have a web scheme but name no server, such as
    // "https:" followed by a bare path.
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

bool NewsBriefingModel::openLink(const QString &link) const
{
    if (!linkAllowed(link)) return false;
    return QDesktopServices::openUrl(QUrl(link.trimmed(), QUrl::StrictMode));
}

void NewsBriefingModel::copy()
{
    const QString text = m_headline.isEmpty() ? m_body : QString(m_headline + QStringLiteral("\n\n") + m_body);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    Q_EMIT toast(l10nText("copied"));
}

QString NewsBriefingModel::formatRelative(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time) return QStringLiteral("never refreshed");
    // Whole minutes, rounded toward zero: 59 seconds give 0 and read as just now, as does a time
    // in the future. 90000 seconds give 1500 minutes, then 25 hours, then 1 day.
    const qint64 minutes = time->secsTo(now) / 60;
    if (minutes < 1) return l10nText("justNow");
    if (minutes < 60) return l10nText("minutesAgo", {{QStringLiteral("count"), minutes}});
    const qint64 hours = minutes / 60;
    if (hours > 23) return l10nText("daysAgo", {{QStringLiteral("count"), hours / 24}});
    return l10nText("hoursAgo", {{QStringLiteral("count"), hours}});
}

QString NewsBriefingModel::toReadableMarkdown(const QString &body, const QString &readMoreLabel)
{
    static const QRegularExpression numbered(QStringLiteral("^\\s*(\\d+)\\.\\s+(.+?)\\s*$"));
    static const QRegularExpression link(QStringLiteral("(?:Source:\\s*)?(https?://[^\\s]+)"));
    QString out;
    for (QString line : body.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = line.trimmed();
        if (line.isEmpty()) {
            out += QLatin1Char('\n');
            continue;
        }
        if (const QRegularExpressionMatch m = numbered.match(line); m.hasMatch()) {
            // "2. Title" becomes the heading "### 2. Title", with blank lines around it so
            // Markdown ends the paragraph before it. Addresses inside such a line stay as they
            // are.
            out += QStringLiteral("\n### ") + m.captured(1) + QStringLiteral(". ") + m.captured(2) +
                   QStringLiteral("\n\n");
            continue;
        }
        QString replaced;
        // End of the last match copied. The text between matches is kept, while a "Source:" before
        // an address is part of the match and vanishes: "See Source: ADDRESS now" becomes "See
        // [label](ADDRESS) now".
        qsizetype last = 0;
        auto it = link.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            replaced += line.mid(last, m.capturedStart() - last);
            replaced += QLatin1Char('[') + readMoreLabel + QStringLiteral("](") + m.captured(1) + QLatin1Char(')');
            last = m.capturedEnd();
        }
        replaced += line.mid(last);
        out += replaced + QLatin1Char('\n');
    }
    return out.trimmed();
}

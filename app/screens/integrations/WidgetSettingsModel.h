/*
 * Holds the state a QML page binds to: seven read-only properties, four invokable calls that load,
 * save and refresh, and a signal carrying text to show. All the properties share the one changed
 * signal, so a single emission makes QML read each of them again. None has a setter; edited text
 * comes in as the argument of an invokable.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// The widgets page: the main widget's background prompt, the news topic and
// a preview of the stored briefing with its refresh.
class WidgetSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString backgroundPrompt READ backgroundPrompt NOTIFY changed)
    Q_PROPERTY(QString newsPrompt READ newsPrompt NOTIFY changed)
    Q_PROPERTY(QString previewHeadline READ previewHeadline NOTIFY changed)
    Q_PROPERTY(QString previewBody READ previewBody NOTIFY changed)
    Q_PROPERTY(QString previewAge READ previewAge NOTIFY changed)
public:
    explicit WidgetSettingsModel(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    QString backgroundPrompt() const { return m_backgroundPrompt; }
    QString newsPrompt() const { return m_newsPrompt; }
    // "No content yet" without a stored headline.
    QString previewHeadline() const;
    QString previewBody() const { return m_body; }
    QString previewAge() const;

    Q_INVOKABLE void loadAll();
    Q_INVOKABLE void savePrompt(const QString &text);
    Q_INVOKABLE void saveNewsPrompt(const QString &text);
    Q_INVOKABLE void refreshNewsNow(const QString &text);
    // Takes the text by value so that the coroutine frame owns a copy; a reference could dangle
    // once the task suspends.
    QCoro::Task<void> refreshNewsNowTask(QString text);

    // Static, with both times passed in, so the wording can be checked without a model or the
    // system clock.
    static QString formatRelative(const std::optional<QDateTime> &time, const QDateTime &now);
    // Until this is called m_clock is empty, and calling an empty std::function throws.
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();
    void toast(const QString &text);

private:
    void readBriefing();

    bool m_loading = true;
    bool m_refreshing = false;
    QString m_backgroundPrompt;
    QString m_newsPrompt;
    bool m_hasBriefing = false;
    QString m_headline;
    QString m_body;
    std::optional<QDateTime> m_generatedAt;
    std::function<QDateTime()> m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The news screen's state: the stored briefing, its age, the readable body,
// and the refresh that writes a new one.
class NewsBriefingModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool hasBriefing READ hasBriefing NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString ageText READ ageText NOTIFY changed)
    Q_PROPERTY(QString markdown READ markdown NOTIFY changed)
public:
    explicit NewsBriefingModel(QObject *parent = nullptr);
    ~NewsBriefingModel() override;

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    bool hasBriefing() const { return !m_headline.isEmpty() || !m_body.isEmpty(); }
    QString headline() const { return m_headline; }
    QString body() const { return m_body; }
    QString ageText() const;
    QString markdown() const;

    // Reads the stored briefing.
    Q_INVOKABLE void load();
    // A new briefing from the saved news prompt (no three-hour rule).
    Q_INVOKABLE void refresh();
    // Puts the headline, a blank line and the body on the clipboard.
    Q_INVOKABLE void copy();
    // Opens a link of the briefing in the browser: web addresses only, since
    // the model wrote the text (false, nothing opened, for any other scheme).
    Q_INVOKABLE bool openLink(const QString &link) const;
    static bool linkAllowed(const QString &link);

    // The refresh itself; tests await it.
    QCoro::Task<void> refreshTask();

    static QString formatRelative(const std::optional<QDateTime> &time, const QDateTime &now);
    static QString toReadableMarkdown(const QString &body, const QString &readMoreLabel);
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();
    void toast(const QString &text);

private:
    bool m_loading = true;
    bool m_refreshing = false;
    QString m_headline;
    QString m_body;
    std::optional<QDateTime> m_generatedAt;
    std::function<QDateTime()> m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AnalyticsService;

// The analytics screen's figures, read from the usage statistics and rebuilt
// whenever they change. Colours are named by key ("primary", "orange", ...) and
// resolved against the theme by the page.
class AnalyticsScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString messagesText READ messagesText NOTIFY changed)
    Q_PROPERTY(QString conversationsText READ conversationsText NOTIFY changed)
    Q_PROPERTY(QString totalTokensText READ totalTokensText NOTIFY changed)
    Q_PROPERTY(QString avgResponseText READ avgResponseText NOTIFY changed)
    Q_PROPERTY(QString tokensPerChatText READ tokensPerChatText NOTIFY changed)
    Q_PROPERTY(QString msgsPerChatText READ msgsPerChatText NOTIFY changed)
    Q_PROPERTY(QString tokensPerMsgText READ tokensPerMsgText NOTIFY changed)
    Q_PROPERTY(QString topModelName READ _topModelName NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QVariantList toolRows READ toolRows NOTIFY changed)
public:
    explicit AnalyticsScreenModel(QObject *parent = nullptr);
    ~AnalyticsScreenModel() override;

    bool loading() const { return m_loading; }
    QString messagesText() const;
    QString conversationsText() const;
    QString totalTokensText() const;
    QString avgResponseText() const;
    QString tokensPerChatText() const;
    QString msgsPerChatText() const;
    QString tokensPerMsgText() const;
    QString _topModelName() const;
    // Per model, most used first: name, count, countText, fraction, colorKey.
    QVariantList modelRows() const;
    // Per tool, most used first: name, count, countText, fraction, colorKey, icon.
    QVariantList toolRows() const;

    // Reads the stored totals (again, while no read has succeeded).
    Q_INVOKABLE void refresh();

    static QString _formatNumber(qint64 n);
    static QString _shortenModelName(const QString &id);
    // "3  (25.0%)": the count, two blanks and its share of `total`.
    static QString countWithShare(qint64 count, qint64 total);
    static QString toolColorKey(const QString &tool);
    static QString toolIcon(const QString &tool);

Q_SIGNALS:
    void changed();

private:
    void _load();
    void _onUpdate();

    AnalyticsService &m_service;
    bool m_loading = true;
    // Cleared when the model goes, so a read that ends later touches nothing.
    QPointer<AnalyticsScreenModel> m_self;
};

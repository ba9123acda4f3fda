#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The legal copy shown by the privacy policy and terms pages: English texts
// held in the app itself (no network), one heading and body per section.
class LegalDocumentModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString lastUpdated READ lastUpdated NOTIFY documentChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY documentChanged)
public:
    struct Section {
        QString heading;
        QString body;
    };

    explicit LegalDocumentModel(QObject *parent = nullptr);

    // "privacy" or "terms".
    QString document() const { return m_document; }
    void setDocument(const QString &document);
    QString lastUpdated() const;
    // Each entry: heading, body.
    QVariantList sections() const;

    static QList<Section> privacyPolicySections();
    static QList<Section> termsOfServiceSections();
    static QString privacyPolicyLastUpdated();
    static QString termsOfServiceLastUpdated();
    // Where users reach the publisher.
    static QString supportContact();

Q_SIGNALS:
    void documentChanged();

private:
    QString m_document = QStringLiteral("privacy");
};

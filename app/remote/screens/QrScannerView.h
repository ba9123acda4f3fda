#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QrCodeScanner;

// What the QR scanner's camera sees, filling the item (cover fit) on black.
class QrScannerView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *scanner READ scanner WRITE setScanner NOTIFY scannerChanged)
public:
    explicit QrScannerView(QQuickItem *parent = nullptr);

    QObject *scanner() const;
    void setScanner(QObject *scanner);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void scannerChanged();

private:
    QPointer<QrCodeScanner> m_scanner;
    QMetaObject::Connection m_frameConnection;
};

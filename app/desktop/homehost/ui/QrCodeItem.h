#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A QR code of `text`, dark modules on white with a quiet margin, drawn
// crisp at the item's size (whole pixels per module, centred).
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    static constexpr int kQuietModules = 4;

    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Modules per side without the margin; 0 for an empty or unencodable text.
    int moduleCount() const { return m_modules.isNull() ? 0 : m_modules.width(); }

    void paint(QPainter *painter) override;

    // One pixel per module, black on white, no margin; a null image when the
    // text is empty or too long for a QR code.
    static QImage modules(const QString &text);
    // The code at `modulePixels` pixels per module with the quiet margin.
    static QImage render(const QString &text, int modulePixels);

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QImage m_modules;
};

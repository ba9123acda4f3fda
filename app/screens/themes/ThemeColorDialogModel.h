#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The colour dialog of the theme editor: hue, saturation, lightness and alpha
// sliders, twenty presets and a hex field. The colour is always the one of
// the four values.
class ThemeColorDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double hue READ hue WRITE setHue NOTIFY changed)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY changed)
    Q_PROPERTY(double lightness READ lightness WRITE setLightness NOTIFY changed)
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString alphaText READ alphaText NOTIFY changed)
    // Rewritten by every slider or preset; a submitted text stays as typed.
    Q_PROPERTY(QString hexText READ hexText NOTIFY changed)
    Q_PROPERTY(QStringList presets READ presets CONSTANT)

public:
    explicit ThemeColorDialogModel(QObject *parent = nullptr);

    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double lightness() const { return m_lightness; }
    double alpha() const { return m_alpha; }
    void setHue(double value);
    void setSaturation(double value);
    void setLightness(double value);
    void setAlpha(double value);
    QColor color() const;
    QString alphaText() const;
    QString hexText() const { return m_hexText; }
    static QStringList presets();

    // Starts on `initial`: its hue, saturation, lightness and alpha.
    Q_INVOKABLE void start(const QColor &initial);
    // A preset sets hue, saturation and lightness; alpha stays.
    Q_INVOKABLE void choosePreset(const QColor &preset);
    // Six hexadecimal digits once every "#" is removed set hue, saturation and
    // lightness (alpha stays) and keep the text as typed; anything else is
    // ignored and gives false.
    Q_INVOKABLE bool submitHex(const QString &text);

Q_SIGNALS:
    void changed();

private:
    void setHsl(const QColor &color);
    void updateHex();

    double m_hue = 0;
    double m_saturation = 0;
    double m_lightness = 0;
    double m_alpha = 1;
    QString m_hexText;
};

#pragma once

#include "models/SystemPrompt.h"
#include "utils/AvatarPalette.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class PersonaAnalyticsService;
class SettingsProvider;

// The four colours of the profile's glass controls, taken from the palette.
struct ProfileGlassTheme {
    QColor fill;
    QColor sheen;
    QColor edge;
    QColor glow;
    static ProfileGlassTheme fromPalette(const AvatarPalette &palette);
};

// One persona's profile: the live record (edits made elsewhere show at once),
// its palette, facts and usage figures, and the start of a chat with it. The
// palette of a persona that has none stored is worked out once per profile
// and saved with the persona.
class PersonaProfileModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString personaId READ personaId WRITE setPersonaId NOTIFY personaChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY personaChanged)
    Q_PROPERTY(QString name READ name NOTIFY personaChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY personaChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY personaChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY personaChanged)
    Q_PROPERTY(bool isPack READ isPack NOTIFY personaChanged)
    Q_PROPERTY(double focusX READ focusX NOTIFY personaChanged)
    Q_PROPERTY(double focusY READ focusY NOTIFY personaChanged)
    Q_PROPERTY(double focusScale READ focusScale NOTIFY personaChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY personaChanged)
    Q_PROPERTY(QColor palettePrimary READ palettePrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor paletteSecondary READ paletteSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor glassFill READ glassFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor glassSheen READ glassSheen NOTIFY paletteChanged)
    Q_PROPERTY(QColor glassEdge READ glassEdge NOTIFY paletteChanged)
    Q_PROPERTY(QColor glassGlow READ glassGlow NOTIFY paletteChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY personaChanged)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    // The dark violet in the middle of the backdrop's gradient when there is no picture.
    Q_PROPERTY(QColor fallbackMiddle READ fallbackMiddle CONSTANT)

public:
    explicit PersonaProfileModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString personaId() const { return m_personaId; }
    void setPersonaId(const QString &id);
    // Figures from another store than the process-wide one (tests).
    void setAnalytics(PersonaAnalyticsService *analytics);

    // The saved persona with this id, else the one the profile was opened with.
    std::optional<SystemPrompt> livePersona() const;
    bool exists() const { return livePersona().has_value(); }
    QString name() const;
    QString promptText() const;
    QString avatarSource() const;
    bool hasAvatar() const { return !avatarSource().isEmpty(); }
    bool isPack() const;
    double focusX() const;
    double focusY() const;
    double focusScale() const;
    QColor accent() const;
    QColor palettePrimary() const;
    QColor paletteSecondary() const;
    QColor glassFill() const { return m_glass.fill; }
    QColor glassSheen() const { return m_glass.sheen; }
    QColor glassEdge() const { return m_glass.edge; }
    QColor glassGlow() const { return m_glass.glow; }
    QVariantList chips() const { return m_chips; }
    QVariantList stats() const;
    bool sending() const { return m_sending; }
    static QColor fallbackMiddle() { return QColor::fromRgba(0xFF1A1428); }
    const AvatarPalette &palette() const { return m_palette; }

    // Counts as the strip shows them: 999, 1.5k, 2.3M.
    static QString formatCount(qint64 count);

    // Starts a chat with the persona whose first message is `text` (trimmed).
    // Blank text, or a start already under way, does nothing and gives false.
    Q_INVOKABLE bool startChat(const QString &text);
    // The palette check: adopts a stored palette, or works one out and saves
    // it with the persona. Runs at most once per profile.
    Q_INVOKABLE void ensurePalette();
    QCoro::Task<> ensurePaletteAsync();
    // Saves a new face focus on the persona.
    Q_INVOKABLE void saveFocus(double x, double y, double scale);

Q_SIGNALS:
    void settingsProviderChanged();
    void personaChanged();
    void paletteChanged();
    void statsChanged();
    void sendingChanged();
    // The chat was asked for: the profile leaves.
    void chatStarted();
    // Nothing serves chat starts (the profile stays).
    void chatUnavailable();

private:
    void rebuild();
    void adoptPalette(const AvatarPalette &palette);

    QPointer<SettingsProvider> m_settings;
    QPointer<PersonaAnalyticsService> m_analytics;
    QString m_personaId;
    std::optional<SystemPrompt> m_openedWith;
    AvatarPalette m_palette;
    ProfileGlassTheme m_glass;
    QVariantList m_chips;
    bool m_paletteRunning = false;
    bool m_paletteChecked = false;
    bool m_sending = false;
};

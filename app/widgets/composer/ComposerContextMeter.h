#pragma once

#include <QString>

#include <optional>

struct AppSettings;

// The context meter's numbers: how many tokens the chat and the draft fill of
// the model's context, as one fraction both composer layouts show. Pure but
// for the tooltip, which is in the app's language.
class ComposerContextMeter
{
public:
    ComposerContextMeter() = delete;

    // The colour bands: muted up to 0.6, primary above 0.6, error above 0.8.
    enum Band { Muted = 0, Primary = 1, Error = 2 };

    // On-device back-ends: 8192; else the loaded model's context when known
    // (above 0); else the settings' context window.
    static qint64 maxContextLength(const AppSettings &settings, std::optional<qint64> loadedContextLength);
    // used ÷ max, 0 when max is below 1; not clamped (a full chat passes 1).
    static double fraction(qint64 used, qint64 max);
    static Band band(double fraction);
    // "80%", "134%": the fraction × 100 without decimals, not clamped.
    static QString percentText(double fraction);
    // The ring's tooltip: "Context 80%" in English, clamped to 0..100.
    static QString ringTooltip(double fraction);
    // "12,345".
    static QString groupedNumber(qint64 value);
    // The compact-chat control is offered from 0.9 on.
    static bool shouldShowCompactButton(double fraction) { return fraction >= 0.9; }
};

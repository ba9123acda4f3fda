#pragma once

#include "models/AppSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// What the composer knows when it decides which tools to offer: the open
// chat's effective settings and the answers of the chat engine and the tool
// resolver, gathered once per rebuild.
struct ComposerToolInputs {
    AppSettings settings;
    bool modelSupportsTools = false;
    bool canShowThinking = false;
    bool canControlThinking = false;
    QString codeSandboxUrl; // empty when no sandbox endpoint is configured
};

// One chip or icon of the composer's tool bars.
struct ComposerToolChip {
    QString id{}; // "think", "proSearch", "codeSandbox", "searxng", "integrated:<name>", "server:<label>", "mcpSheet"
    QString label{};
    QString icon{}; // AppIcon name
    bool active = false;
    bool enabled = true;
    bool iconOnly = false;
    QString tooltip{};

    QVariantMap toVariant() const;
};

// The tool tests and the chip lists of the composer. Pure; no state.
class ComposerTools
{
public:
    ComposerTools() = delete;

    static bool preferSearxng(const AppSettings &s);
    static bool canShowProSearch(const ComposerToolInputs &in);
    static bool isProSearchActive(const ComposerToolInputs &in);
    static bool canShowSearxng(const ComposerToolInputs &in);
    static bool isSearxngActive(const ComposerToolInputs &in);
    static bool canShowCodeSandbox(const ComposerToolInputs &in);
    static bool isCodeSandboxActive(const ComposerToolInputs &in);
    static bool isThinkingActive(const ComposerToolInputs &in);
    static bool hasOtherMcps(const ComposerToolInputs &in);
    static bool otherMcpsActive(const ComposerToolInputs &in);
    static bool hasMcpTools(const ComposerToolInputs &in);

    // The desktop chip row's tool chips (after Attach, Paste and Compact), in order.
    static QList<ComposerToolChip> desktopChips(const ComposerToolInputs &in, bool narrow, bool generating);
    // The rows of the "Active tools" sheet.
    static QList<ComposerToolChip> mcpSheetRows(const ComposerToolInputs &in);
    // The expanded bars' chip row.
    static QList<ComposerToolChip> fullMcpBar(const ComposerToolInputs &in, bool generating);
    // The compact bar's icons (they keep working while a reply is generated).
    static QList<ComposerToolChip> collapsedIcons(const ComposerToolInputs &in);

    // The server list after toggling `label`: a null list stands for all
    // servers, and a list that holds exactly all of them is stored as null.
    static std::optional<QStringList> toggledServerLabels(const AppSettings &s, const QString &label);
};

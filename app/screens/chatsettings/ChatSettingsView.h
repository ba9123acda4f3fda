/*
 * Packs the state of a settings dialog into one value that C++ code fills and QML reads by
 * property name. There is no logic here: nothing keeps a number and its text, or an override flag
 * and its value, in step, so the code that fills the view has to set them together. A gadget has
 * no change signals, so a binding sees new contents when the property holding the view is
 * notified, not when C++ assigns a single field. Each field appears twice, as a Q_PROPERTY and as
 * a member with its starting value.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the chat settings dialog draws: the chat's values and overrides, the
// global value beside each, the sections shown, the provider chips, model and
// persona rows, and the texts of web search, reasoning, tools and group turns.
// Before the dialog opens a chat it holds the defaults the dialog starts from.
struct ChatSettingsView {
    // Q_GADGET gives the struct a meta-object without making it a QObject, so a view can be copied
    // and assigned whole. The macro leaves the access private, which is why the members need their
    // own public section although this is a struct. MEMBER ties a property to the field of that
    // name: rename both together, or the generated code no longer compiles.
    Q_GADGET
    QML_VALUE_TYPE(chatSettingsView)
    // The chat's values: overrides, prompt, sampling (with their texts), group flags.
    Q_PROPERTY(bool isGroupChat MEMBER isGroupChat)
    Q_PROPERTY(bool overrideModel MEMBER overrideModel)
    Q_PROPERTY(bool overrideSystemPrompt MEMBER overrideSystemPrompt)
    Q_PROPERTY(bool overrideTemperature MEMBER overrideTemperature)
    Q_PROPERTY(bool overrideMaxTokens MEMBER overrideMaxTokens)
    Q_PROPERTY(bool overrideTopP MEMBER overrideTopP)
    Q_PROPERTY(bool overrideTopK MEMBER overrideTopK)
    Q_PROPERTY(bool overrideMinP MEMBER overrideMinP)
    Q_PROPERTY(bool overrideRepeatPenalty MEMBER overrideRepeatPenalty)
    Q_PROPERTY(bool overrideContextLength MEMBER overrideContextLength)
    Q_PROPERTY(bool overrideMemory MEMBER overrideMemory)
    Q_PROPERTY(bool overrideToolUse MEMBER overrideToolUse)
    Q_PROPERTY(QString systemPromptMode MEMBER systemPromptMode)
    Q_PROPERTY(QString promptText MEMBER promptText)
    Q_PROPERTY(QString userName MEMBER userName)
    Q_PROPERTY(double temperature MEMBER temperature)
    Q_PROPERTY(double maxTokens MEMBER maxTokens)
    Q_PROPERTY(double topP MEMBER topP)
    Q_PROPERTY(double topK MEMBER topK)
    Q_PROPERTY(double minP MEMBER minP)
    Q_PROPERTY(double repeatPenalty MEMBER repeatPenalty)
    Q_PROPERTY(double contextLength MEMBER contextLength)
    Q_PROPERTY(QString temperatureText MEMBER temperatureText)
    Q_PROPERTY(QString maxTokensText MEMBER maxTokensText)
    Q_PROPERTY(QString topPText MEMBER topPText)
    Q_PROPERTY(QString topKText MEMBER topKText)
    Q_PROPERTY(QString minPText MEMBER minPText)
    Q_PROPERTY(QString repeatPenaltyText MEMBER repeatPenaltyText)
    Q_PROPERTY(QString contextLengthText MEMBER contextLengthText)
    Q_PROPERTY(bool enableWebSearch MEMBER enableWebSearch)
    Q_PROPERTY(QString turnMode MEMBER turnMode)
    Q_PROPERTY(bool autonomousMode MEMBER autonomousMode)
    Q_PROPERTY(bool parallelStreaming MEMBER parallelStreaming)
    Q_PROPERTY(bool autoLoadUnload MEMBER autoLoadUnload)
    Q_PROPERTY(bool respondToUserOnly MEMBER respondToUserOnly)
    Q_PROPERTY(bool isLoadingModels MEMBER isLoadingModels)
    Q_PROPERTY(bool modelUnavailable MEMBER modelUnavailable)
    // Sections shown and the global value beside each.
    Q_PROPERTY(bool showModelSection MEMBER showModelSection)
    Q_PROPERTY(bool showWebSearch MEMBER showWebSearch)
    Q_PROPERTY(bool showSampling MEMBER showSampling)
    Q_PROPERTY(bool showMinPAndContext MEMBER showMinPAndContext)
    Q_PROPERTY(bool showMemory MEMBER showMemory)
    Q_PROPERTY(QString globalModel MEMBER globalModel)
    Q_PROPERTY(QString globalPrompt MEMBER globalPrompt)
    Q_PROPERTY(QString globalTemperature MEMBER globalTemperature)
    Q_PROPERTY(QString globalMaxTokens MEMBER globalMaxTokens)
    Q_PROPERTY(QString globalTopP MEMBER globalTopP)
    Q_PROPERTY(QString globalTopK MEMBER globalTopK)
    Q_PROPERTY(QString globalMinP MEMBER globalMinP)
    Q_PROPERTY(QString globalRepeatPenalty MEMBER globalRepeatPenalty)
    Q_PROPERTY(QString globalContextLength MEMBER globalContextLength)
    Q_PROPERTY(QString memorySubtitle MEMBER memorySubtitle)
    // Provider chips and model rows.
    Q_PROPERTY(QVariantList providerChips MEMBER providerChips)
    Q_PROPERTY(QVariantList modelEntries MEMBER modelEntries)
    Q_PROPERTY(QString emptyModelsText MEMBER emptyModelsText)
    // Personas.
    Q_PROPERTY(QVariantList personas MEMBER personas)
    Q_PROPERTY(int personaRows MEMBER personaRows)
    Q_PROPERTY(bool personaScrolls MEMBER personaScrolls)
    Q_PROPERTY(QString selectedPersonaContent MEMBER selectedPersonaContent)
    // Web search and reasoning.
    Q_PROPERTY(QString webSearchSubtitle MEMBER webSearchSubtitle)
    Q_PROPERTY(bool showReasoning MEMBER showReasoning)
    Q_PROPERTY(bool reasoningCanControl MEMBER reasoningCanControl)
    Q_PROPERTY(bool reasoningEnabled MEMBER reasoningEnabled)
    Q_PROPERTY(bool reasoningDiffers MEMBER reasoningDiffers)
    Q_PROPERTY(QString reasoningSubtitle MEMBER reasoningSubtitle)
    // Tool calling.
    Q_PROPERTY(bool toolsSupported MEMBER toolsSupported)
    Q_PROPERTY(QString toolGlobalLine MEMBER toolGlobalLine)
    Q_PROPERTY(bool enableToolUse MEMBER enableToolUse)
    Q_PROPERTY(QString toolTitle MEMBER toolTitle)
    Q_PROPERTY(QString toolSubtitle MEMBER toolSubtitle)
    // Group chat.
    Q_PROPERTY(QString turnModeDescription MEMBER turnModeDescription)

public:
    bool isGroupChat = false;
    // A flag does not guard the value it belongs to: temperature can hold a number while
    // overrideTemperature is false, so readers must look at both.
    bool overrideModel = false;
    bool overrideSystemPrompt = false;
    bool overrideTemperature = false;
    bool overrideMaxTokens = false;
    bool overrideTopP = false;
    bool overrideTopK = false;
    bool overrideMinP = false;
    bool overrideRepeatPenalty = false;
    bool overrideContextLength = false;
    bool overrideMemory = false;
    bool overrideToolUse = false;
    // Modes are plain strings, so a misspelt one still compiles and simply matches nothing;
    // comparisons need the exact spelling.
    QString systemPromptMode = QStringLiteral("saved");
    QString promptText;
    QString userName;
    // The zeros are explicit because a bare double member would start with an indeterminate value.
    // Counts such as maxTokens and topK are doubles too: 40.5 would be kept as 40.5, so code that
    // needs a whole number has to round it.
    double temperature = 0;
    double maxTokens = 0;
    double topP = 0;
    double topK = 0;
    double minP = 0;
    double repeatPenalty = 0;
    double contextLength = 0;
    // Setting temperature to 0.7 leaves temperatureText as it was; an update has to write both.
    QString temperatureText;
    QString maxTokensText;
    QString topPText;
    QString topKText;
    QString minPText;
    QString repeatPenaltyText;
    QString contextLengthText;
    // Starts true while showWebSearch starts false: the setting and the visibility of its section
    // are independent, and hiding the section does not turn the setting off.
    bool enableWebSearch = true;
    QString turnMode = QStringLiteral("roundRobin");
    bool autonomousMode = false;
    bool parallelStreaming = false;
    bool autoLoadUnload = false;
    bool respondToUserOnly = false;
    bool isLoadingModels = false;
    bool modelUnavailable = false;
    bool showModelSection = false;
    bool showWebSearch = false;
    bool showSampling = false;
    // The one show flag that starts true; the other sections stay hidden until the view is filled.
    bool showMinPAndContext = true;
    bool showMemory = false;
    // Strings even for numeric settings: they are for drawing beside the chat's value, not for
    // calculating.
    QString globalModel;
    QString globalPrompt;
    QString globalTemperature;
    QString globalMaxTokens;
    QString globalTopP;
    QString globalTopK;
    QString globalMinP;
    QString globalRepeatPenalty;
    QString globalContextLength;
    QString memorySubtitle;
    // The compiler knows nothing about what a row holds, so the code that builds the rows and the
    // QML that draws them must agree on its shape; a mismatch appears only at run time.
    QVariantList providerChips;
    QVariantList modelEntries;
    QString emptyModelsText;
    QVariantList personas;
    // Starts at 1 although personas starts empty, so it is not the list's size and has to be set
    // along with the list.
    int personaRows = 1;
    bool personaScrolls = false;
    QString selectedPersonaContent;
    QString webSearchSubtitle;
    bool showReasoning = false;
    // Kept apart from reasoningEnabled so that the view can also express reasoning that is on but
    // cannot be switched: enabled true, control false.
    bool reasoningCanControl = false;
    bool reasoningEnabled = false;
    bool reasoningDiffers = false;
    QString reasoningSubtitle;
    bool toolsSupported = false;
    QString toolGlobalLine;
    // Not cleared when toolsSupported is false; a reader that needs both conditions has to test
    // both.
    bool enableToolUse = false;
    QString toolTitle;
    QString toolSubtitle;
    QString turnModeDescription;
};

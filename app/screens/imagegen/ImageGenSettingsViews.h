/*
 * Carries the state of the image generation page as three plain value types: the page itself, the
 * sampling choices and the ComfyUI section. They hold data without logic, so whoever fills them
 * must decide which parts are shown and keep related fields in step. Having no signals, they reach
 * the page by being replaced with a new copy, not by changes to single fields. A fresh value has
 * its flags off and nearly everything else empty.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the image generation page shows, read again whenever the settings or the
// clients' lists change. Entry lists hold {value, text} choices.

// The switch, the back-end, the model, the checkpoint and the parameters card.
struct ImageGenPageView {
    // Q_GADGET exposes the fields to QML without QObject, which keeps the type copyable. MEMBER
    // ties a property to the field of that name, so a new field needs both its declaration and its
    // property line.
    Q_GADGET
    QML_VALUE_TYPE(imageGenPageView)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QString provider MEMBER provider)
    Q_PROPERTY(QString backendValue MEMBER backendValue)
    Q_PROPERTY(QString backendTitle MEMBER backendTitle)
    Q_PROPERTY(QString backendNote MEMBER backendNote)
    Q_PROPERTY(bool remoteActive MEMBER remoteActive)
    Q_PROPERTY(QString transportLabel MEMBER transportLabel)
    Q_PROPERTY(bool onDevice MEMBER onDevice)
    Q_PROPERTY(bool comfy MEMBER comfy)
    Q_PROPERTY(bool showModelSection MEMBER showModelSection)
    Q_PROPERTY(QString modelSectionTitle MEMBER modelSectionTitle)
    Q_PROPERTY(QString modelLabel MEMBER modelLabel)
    Q_PROPERTY(bool showModelChoice MEMBER showModelChoice)
    Q_PROPERTY(QVariantList modelEntries MEMBER modelEntries)
    Q_PROPERTY(QString modelValue MEMBER modelValue)
    Q_PROPERTY(QString modelHint MEMBER modelHint)
    Q_PROPERTY(bool reviewPrompt MEMBER reviewPrompt)
    Q_PROPERTY(bool autoGenerate MEMBER autoGenerate)
    Q_PROPERTY(bool showParameters MEMBER showParameters)
    Q_PROPERTY(bool useNegativePrompt MEMBER useNegativePrompt)
    Q_PROPERTY(bool showNegativePrompt MEMBER showNegativePrompt)
    Q_PROPERTY(bool restoreFaces MEMBER restoreFaces)
    Q_PROPERTY(bool tiling MEMBER tiling)
    Q_PROPERTY(QString checkpointTitle MEMBER checkpointTitle)
    Q_PROPERTY(QString checkpointSubtitle MEMBER checkpointSubtitle)

public:
    bool enabled = false;
    QString provider;
    // One of the few defaults that is not empty: a view that was never filled already names a
    // back-end value, while provider and backendTitle are still blank.
    QString backendValue = QStringLiteral("a1111");
    QString backendTitle;
    QString backendNote;
    bool remoteActive = false;
    // How the remote host is reached (RemoteHostBackends::transportLabel).
    QString transportLabel;
    bool onDevice = false;
    bool comfy = false;
    // The show flags are stored, not worked out from the data beside them. Filling modelEntries
    // does not turn showModelChoice on, and the flag can be on with an empty list.
    bool showModelSection = false;
    QString modelSectionTitle;
    QString modelLabel;
    bool showModelChoice = false;
    QVariantList modelEntries;
    // Kept apart from the entries, so nothing here ensures that the list contains this value.
    QString modelValue;
    QString modelHint;
    bool reviewPrompt = false;
    bool autoGenerate = false;
    bool showParameters = false;
    // Two separate facts: whether the negative prompt is used and whether its field is shown.
    // Setting one leaves the other as it was.
    bool useNegativePrompt = false;
    bool showNegativePrompt = false;
    bool restoreFaces = false;
    bool tiling = false;
    QString checkpointTitle;
    QString checkpointSubtitle;
};

// The sampler and scheduler choices (the server's own lists with ComfyUI).
struct ImageGenSamplingView {
    // A value type like the page view, so the lists and the chosen values travel together in one
    // copy.
    Q_GADGET
    QML_VALUE_TYPE(imageGenSamplingView)
    Q_PROPERTY(QVariantList samplerEntries MEMBER samplerEntries)
    Q_PROPERTY(QString samplerValue MEMBER samplerValue)
    Q_PROPERTY(QVariantList schedulerEntries MEMBER schedulerEntries)
    Q_PROPERTY(QString schedulerValue MEMBER schedulerValue)
    Q_PROPERTY(bool showSamplerGrid MEMBER showSamplerGrid)
    Q_PROPERTY(bool showSamplerChoice MEMBER showSamplerChoice)

public:
    QVariantList samplerEntries;
    QString samplerValue;
    QVariantList schedulerEntries;
    QString schedulerValue;
    // Grid and choice are independent flags. Both start off, and the type does not stop both from
    // being on.
    bool showSamplerGrid = false;
    bool showSamplerChoice = false;
};

// The ComfyUI section: LoRA, workflow, its JSON and its other fields; the
// defaults while another back-end is chosen.
struct ImageGenComfyView {
    // Copied as a whole as well, so a view left at its defaults clears what an earlier one showed.
    Q_GADGET
    QML_VALUE_TYPE(imageGenComfyView)
    Q_PROPERTY(bool showLoraChoice MEMBER showLoraChoice)
    Q_PROPERTY(QVariantList loraEntries MEMBER loraEntries)
    Q_PROPERTY(QString loraValue MEMBER loraValue)
    Q_PROPERTY(QString loraName MEMBER loraName)
    Q_PROPERTY(double loraWeight MEMBER loraWeight)
    Q_PROPERTY(QString loraWeightText MEMBER loraWeightText)
    Q_PROPERTY(QVariantList workflowEntries MEMBER workflowEntries)
    Q_PROPERTY(QString workflowValue MEMBER workflowValue)
    Q_PROPERTY(bool showNoSavedHint MEMBER showNoSavedHint)
    Q_PROPERTY(bool workflowJsonEditable MEMBER workflowJsonEditable)
    Q_PROPERTY(QString workflowJsonNote MEMBER workflowJsonNote)
    Q_PROPERTY(bool resetJsonEnabled MEMBER resetJsonEnabled)
    Q_PROPERTY(QString workflowSettingsNote MEMBER workflowSettingsNote)
    Q_PROPERTY(QString clientId MEMBER clientId)
    // {heading (where the node class changes), key, label, isBool, boolValue, numeric}.
    Q_PROPERTY(QVariantList extraFields MEMBER extraFields)

public:
    bool showLoraChoice = false;
    QVariantList loraEntries;
    QString loraValue;
    QString loraName;
    // The neutral weight is 1, not 0. loraWeightText is a separate string that is not derived from
    // it: setting the weight to 0.8 leaves the text unchanged until it is assigned too.
    double loraWeight = 1;
    QString loraWeightText;
    QVariantList workflowEntries;
    QString workflowValue;
    bool showNoSavedHint = false;
    // Off by default, as is resetJsonEnabled, so an unfilled view offers neither editing nor a
    // reset.
    bool workflowJsonEditable = false;
    QString workflowJsonNote;
    bool resetJsonEnabled = false;
    QString workflowSettingsNote;
    QString clientId;
    // The list order matters, because a heading is given only where the node class changes;
    // sorting the entries again would put fields under the wrong heading.
    QVariantList extraFields;
};

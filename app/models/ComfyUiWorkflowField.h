#pragma once

#include <QString>
#include <QVariant>

// One extra editable input of a ComfyUI workflow, kept in the settings.
// `value` is a JSON text, number or boolean (never null, a list or a map).
struct ComfyUiWorkflowField {
    QString nodeId;
    QString classType;
    QString name;
    QVariant value;

    friend bool operator==(const ComfyUiWorkflowField &, const ComfyUiWorkflowField &) = default;
};

#pragma once

#include <QVariantList>

// Choices the persona screens offer alike.
namespace PersonaChoices
{
// The 17 accent colours (the 500 shades of the Material hues), in picker order.
QVariantList accentColors();
// The ready on-device models as rows: id, title, kind ("onDeviceGguf" or
// "onDeviceMlx") and a subtitle of engine and quantisation.
QVariantList readyOnDeviceModels();
} // namespace PersonaChoices

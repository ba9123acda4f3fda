#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class DeepLinkService;
class DeviceCapabilityService;
class LmStudioDiscoveryService;
class LocalModelDownloadService;
class ModelDownloadService;
class NetworkStatusService;
class OnDeviceLLMService;
class Preferences;

// The process-wide services the screen models work with, handed to them by the
// app root (AppBootstrap.screenServices) instead of each model looking them up,
// so a test can give a model services of its own. A model without services (or
// without one of them) leaves out what that service would add.
class ScreenServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Handed out by the app root: read AppBootstrap.screenServices")
public:
    using QObject::QObject;

    Preferences *preferences = nullptr;
    LocalModelDownloadService *localModels = nullptr;
    ModelDownloadService *modelDownloads = nullptr;
    DeviceCapabilityService *deviceCapability = nullptr;
    DeepLinkService *deepLinks = nullptr;
    NetworkStatusService *network = nullptr;
    LmStudioDiscoveryService *lmStudioDiscovery = nullptr;
    OnDeviceLLMService *onDeviceLlm = nullptr;
};

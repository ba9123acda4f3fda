#pragma once

#include "models/ConnectionIssue.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What the chat screen's error row shows for the engine's error or the settings
// owner's connection error: nothing, the network pill (offline / needs Wi-Fi are
// left to it), a help banner with steps and actions, or the compact one-line banner.
struct ChatBanner {
    enum class Kind { none, networkIssue, help, compact };
    Kind kind = Kind::none;
    bool fromChat = true; // dismiss clears the engine's error, else the connection error
    QString title{};
    QStringList steps{};
    QString icon{};
    QString image{};      // help picture (LM Studio's server settings)
    QString imageLabel{}; // its description
    QString message{};    // compact banner text
    QString details{};    // compact banner second text, may be empty
    // Action ids: "selectModel", "goToModels", "turnOffRemoteAccess",
    // "useRemoteAccess", "openProviders", "openImageSettings".
    QStringList actions{};
    // "useRemoteAccess" reads "Use Remote Access" with a remote address set, else "Remote Access".
    bool remoteUrlSet = false;
    bool offerCompressAndResend = false;
    std::optional<qint64> largeImageBytes{};
    // The network issue's kind name when kind is networkIssue ("lostWifi").
    QString networkIssueKind{};

    QVariantMap toVariantMap() const;
};

struct ChatBannerInput {
    std::optional<ConnectionIssue> issue{};
    std::optional<QString> chatError{};
    std::optional<QString> chatErrorDetail{};
    QString serverUrl{};
    bool isRemoteActive = false;
    // A remote host's address is stored (remote access can be entered again).
    bool hasRemoteUrl = false;
    bool usbModeEnabled = false;
    QString providerKind{};
    std::optional<QString> selectedModel{};
    bool canCompressAndResend = false;
    std::optional<qint64> largeImageBytes{};
};

namespace ChatBanners
{
// The thinking-budget notice shows only while the engine holds no error.
bool showsThinkingBudget(bool notice, const std::optional<QString> &chatError);
// The connection error of the settings owner is ignored for these kinds.
bool showsServerConnectionBanner(const QString &activeProviderKind);
ChatBanner decide(const ChatBannerInput &input);
} // namespace ChatBanners

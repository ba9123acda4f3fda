#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// What the on-device engines need to know of one model: its names, the engine
// that runs it and where its files are. The one place that reads the model
// store's records for the engines.
struct OnDeviceModel {
    QString id;
    QString displayName;
    QString engine = QStringLiteral("fllama"); // "fllama", "mlx" or "moeStream"
    bool supportsVision = false;
    bool ready = false;                   // downloaded and complete
    std::optional<QString> localPath;     // the GGUF file or the MLX folder
    std::optional<QString> projectorPath; // the vision projector beside a GGUF model
};

class OnDeviceModelFiles
{
public:
    using Lookup = std::function<std::optional<OnDeviceModel>(const QString &id)>;

    OnDeviceModelFiles() = delete;

    // The model with that id, from the installed lookup or else the model store.
    static std::optional<OnDeviceModel> byId(const QString &id);
    // Replaces the lookup (tests, and the store once it records file paths); an
    // empty one returns to the store.
    static void setLookup(Lookup lookup);
    // The vision projector of a model, downloaded first when the store knows
    // one that is not on disk yet; none for a model without one. Throws with a
    // sentence when the download fails.
    static QCoro::Task<std::optional<QString>> ensureProjector(OnDeviceModel model);
};

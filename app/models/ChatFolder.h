#pragma once

#include "utils/Timestamp.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A named folder of conversations on the home screen. `color` is either a colour
// ("#RRGGBB") or a cover image ("img:" and the image's path).
struct ChatFolder {
    QString id{};   // folders made here: creation time in ms as decimal text
    QString name{}; // as typed, not trimmed
    std::optional<QString> color{};
    Timestamp createdAt{};
    Timestamp updatedAt{};
    QStringList conversationIds{};
    int sortOrder = 0;

    // An absent value keeps the current one (so a colour cannot be removed here).
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> color{};
        std::optional<Timestamp> createdAt{};
        std::optional<Timestamp> updatedAt{};
        std::optional<QStringList> conversationIds{};
        std::optional<int> sortOrder{};
    };
    ChatFolder copyWith(const Changes &changes) const;

    // "#" and the red, green and blue bytes as six upper-case hex digits; alpha dropped.
    static QString encodeColor(const QColor &color);
    static QString encodeImage(const QString &path);

    bool usesImage() const;
    std::optional<QString> imagePath() const;
    // The opaque colour of a "#RRGGBB" text; nothing for images and unreadable texts.
    std::optional<QColor> parsedColor() const;

    // All seven keys in order, "color" null when absent.
    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a missing required key or a wrong type.
    static ChatFolder fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ChatFolder &) const = default;
};

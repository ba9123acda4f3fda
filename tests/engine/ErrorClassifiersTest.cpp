/*
 * Feeds sample errors to two classifiers. One takes a JSON error and tells whether a request body
 * seems to have been lost on the way; the other sorts the text of a LAN error into a kind and
 * decides whether LM Studio network help fits. Neither test needs a server.
 */
#include "models/LanServerError.h"
#include "utils/DroppedRequestBodyError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// The wording decides, not the JSON shape: the message is found as a plain string, under "message"
// or nested in "error", with either kind of quotes around the field name.
TEST(DroppedRequestBodyError, Table)
{
    const std::vector<std::pair<json, bool>> cases = {
        {json(), false},
        {json(""), false},
        {json("Parvel sent it, but it never reached LM Studio"), true},
        {json({{"error", {{"message", "Field model was missing, but Parvel sent it"}}}}), true},
        {json({{"message", "'messages' field is required"}}), true},
        {json("The \"messages\" field is required"), true},
        {json({{"error", "model not loaded"}}), false},
        {json("Connection refused"), false},
    };
    for (const auto &[error, expected] : cases)
        EXPECT_EQ(DroppedRequestBodyError::matches(error), expected) << error.dump();
}

TEST(LanServerError, ClassifyAndHelp)
{
    EXPECT_EQ(LanServerError::classify(QStringLiteral("OS Error: Host is down, errno = 64")),
              LanServerErrorKind::hostDown);
    EXPECT_EQ(LanServerError::classify(QStringLiteral("Connection refused")), LanServerErrorKind::connectionRefused);
    EXPECT_EQ(LanServerError::classify(QString()), std::nullopt);
    // Text that fits no known kind gives nullopt, not a default kind.
    EXPECT_EQ(LanServerError::classify(QStringLiteral("timeout")), std::nullopt);
    const QString refused = QStringLiteral("Connection refused");
    // With the same refused connection, help depends on provider and address: LM Studio on a LAN
    // address gets it, localhost or Ollama does not.
    EXPECT_TRUE(LanServerError::shouldShowLmStudioLanHelp(refused, ProviderKind::lmStudio,
                                                          QStringLiteral("http://192.168.1.20:1234")));
    EXPECT_FALSE(LanServerError::shouldShowLmStudioLanHelp(refused, ProviderKind::lmStudio,
                                                           QStringLiteral("http://localhost:1234")));
    EXPECT_FALSE(LanServerError::shouldShowLmStudioLanHelp(refused, ProviderKind::ollama,
                                                           QStringLiteral("http://192.168.1.20:11434")));
}

} // namespace

#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>

// The JSON form in which the cloud host and its client exchange queries,
// writes and documents. Reading checks every shape and throws CloudError
// ("invalid-argument") for anything else.
namespace CloudWire
{

nlohmann::ordered_json queryToJson(const CloudQuery &query);
CloudQuery queryFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json writeToJson(const CloudBatchWrite &write);
CloudBatchWrite writeFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json readToJson(const CloudReadVersion &read);
CloudReadVersion readFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json documentToJson(const CloudDocument &document);
CloudDocument documentFromJson(const nlohmann::ordered_json &value);

} // namespace CloudWire

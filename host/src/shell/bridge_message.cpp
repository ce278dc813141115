#include "shell/bridge_message.h"

#include <utility>

#include "base/json_reader.h"

namespace tunora::shell {
namespace {

constexpr const char* kForeignPage = "bridge calls are accepted only from the application's own page";

}  // namespace

Result<BridgeMessage> decode_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) return fail("bridge message is larger than 1 MiB");
  JsonReading reading = read_json(text, kMaxBridgeMessageDepth);
  if (reading.outcome == JsonOutcome::TooDeep) return fail("bridge message is nested deeper than 64 levels");
  if (reading.outcome != JsonOutcome::Read) return fail(kForeignPage);
  Json& decoded = reading.value;
  if (!decoded.is_object()) return fail(kForeignPage);
  auto& members = decoded.get_ref<Json::object_t&>();
  const auto token = members.find("token");
  const auto name = members.find("name");
  if (token == members.end() || !token->second.is_string() || name == members.end() ||
      !name->second.is_string())
    return fail(kForeignPage);
  BridgeMessage message{std::move(token->second.get_ref<std::string&>()),
                        std::move(name->second.get_ref<std::string&>()), Json::object()};
  if (const auto args = members.find("args"); args != members.end() && !args->second.is_null())
    message.args = std::move(args->second);
  return message;
}

}  // namespace tunora::shell

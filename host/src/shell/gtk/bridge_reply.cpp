#include "shell/gtk/bridge_reply.h"

namespace tunora::shell::gtk {

BridgeReply::BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context)
    : main_(main),
      handles_(std::make_shared<Handles>(
          Handles{ScriptReplyPtr(webkit_script_message_reply_ref(reply)), retain(context)})) {}

BridgeReply::~BridgeReply() {
  if (!settled_.load()) settle(Json{{"err", "the command ended without an answer"}}.dump());
}

void BridgeReply::resolve(Json value) {
  settle(Json{{"ok", std::move(value)}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void BridgeReply::reject(std::string message) {
  settle(Json{{"err", std::move(message)}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void BridgeReply::settle(std::string text) {
  if (settled_.exchange(true)) return;
  main_.post([handles = std::move(handles_), text = std::move(text)] {
    GObjectPtr<JSCValue> value(jsc_value_new_string(handles->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(handles->reply.get(), value.get());
  });
}

}  // namespace tunora::shell::gtk

#include "shell/gtk/bridge_reply.h"

namespace tunora::shell::gtk {

BridgeReply::BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context)
    : main_(main),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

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
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  main_.post([reply, context, text = std::move(text)] {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

}  // namespace tunora::shell::gtk

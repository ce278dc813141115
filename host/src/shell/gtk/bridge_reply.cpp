/*
 * Settles one bridge call once: resolve, reject and the destructor all go through settle(), which
 * posts the JSON text to the main thread.
 */
#include "shell/gtk/bridge_reply.h"

namespace tunora::shell::gtk {

JSCContext* AnswerContext::get() {
  if (!context_) context_ = GObjectPtr<JSCContext>(jsc_context_new());
  return context_.get();
}

BridgeReply::BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, AnswerContext& answers)
    : main_(main),
      answers_(answers),
      reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref) {}

BridgeReply::~BridgeReply() {
  if (!settled_.load()) settle(Json{{"err", "the command ended without an answer"}}.dump());
}

void BridgeReply::resolve(Json value) {
  // Invalid UTF-8 is replaced, since dump() would throw on it by default.
  settle(Json{{"ok", std::move(value)}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void BridgeReply::reject(std::string message) {
  settle(Json{{"err", std::move(message)}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void BridgeReply::settle(std::string text) {
  // Of several racing callers one gets past this, so reply_ is moved from once.
  if (settled_.exchange(true)) return;
  // Captures no `this`: the reply may be gone before the work runs.
  main_.post([&answers = answers_, reply = std::move(reply_), text = std::move(text)] {
    GObjectPtr<JSCValue> value(jsc_value_new_string(answers.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  });
}

}  // namespace tunora::shell::gtk

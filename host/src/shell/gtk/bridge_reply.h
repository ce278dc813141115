// The reply channel of one bridge call. resolve/reject may be called from any thread; the answer
// is handed to WebKit on the main thread. The page receives {"ok": value} or {"err": text}, which
// the injected bridge script turns into a resolved value or a rejection with a plain string.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

using ScriptReplyPtr = GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

class BridgeReply final : public Reply {
 public:
  // Main thread: takes a reference of `reply` and of the page's script context.
  BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context);
  ~BridgeReply() override;  // an unsettled reply rejects, so the page's promise always settles

  void resolve(Json value) override;
  void reject(std::string message) override;

 private:
  // WebKit's handles of the call; released on the main thread, after the answer is handed over.
  struct Handles {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;
  };

  void settle(std::string text);

  MainThread& main_;
  std::shared_ptr<Handles> handles_;
  std::atomic<bool> settled_{false};
};

}  // namespace tunora::shell::gtk

// The reply channel of one bridge call. resolve/reject may be called from any thread; the answer
// is handed to WebKit on the main thread. The page receives {"ok": value} or {"err": text}, which
// the injected bridge script turns into a resolved value or a rejection with a plain string.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>

#include "shell/shell.h"

namespace tunora::shell::gtk {

class BridgeReply final : public Reply {
 public:
  BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context);
  ~BridgeReply() override;  // an unsettled reply rejects, so the page's promise always settles

  void resolve(Json value) override;
  void reject(std::string message) override;

 private:
  void settle(std::string text);

  MainThread& main_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

}  // namespace tunora::shell::gtk

// The reply channel of one bridge call. resolve/reject may be called from any thread; the answer
// is handed to WebKit on the main thread. The page receives {"ok": value} or {"err": text}, which
// the injected bridge script turns into a resolved value or a rejection with a plain string.
//
// A reply holds WebKit's handle of the call and nothing of the page's message. The script context
// a message arrives in is WebKit's: one per process, which WebKit drops after some idle seconds
// and makes anew on the next message. A reply that kept it through a slow call would be its last
// owner, and the reply's release on the main loop would tear down a script engine WebKit had let
// go of. Answers are made in the host's own context instead (AnswerContext).
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

// The script context bridge answers are made in. Main thread only. Made on first use, when WebKit
// has already started its own engine for the message being answered (a script engine made before
// WebKit set itself up would fix the engine's settings under it), and kept until the process
// ends: no answer ever releases a script engine.
class AnswerContext {
 public:
  JSCContext* get();

 private:
  GObjectPtr<JSCContext> context_;
};

class BridgeReply final : public Reply {
 public:
  // Main thread: takes a reference of `reply`. `answers` must outlive the reply and its answer.
  BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, AnswerContext& answers);
  ~BridgeReply() override;  // an unsettled reply rejects, so the page's promise always settles

  void resolve(Json value) override;
  void reject(std::string message) override;

 private:
  void settle(std::string text);

  MainThread& main_;
  AnswerContext& answers_;
  // WebKit's handle of the call; released on the main thread, after the answer is handed over (a
  // handle released unanswered makes WebKit answer on the releasing thread).
  std::shared_ptr<WebKitScriptMessageReply> reply_;
  std::atomic<bool> settled_{false};
};

}  // namespace tunora::shell::gtk

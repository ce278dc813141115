// How often a window brings its page back after its web process ended (a crash, the memory
// limit, the session bus gone): at most a few times within a span of time, then never again, so a
// page that kills its web process on every load cannot keep the host busy. Main thread.
#pragma once

#include <chrono>
#include <deque>

namespace tunora::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict {
    Reload,    // load the page again
    GiveUp,    // the budget is spent: say so, once; the page stays gone
    Done,      // given up before: nothing more to do or say
  };

  // At most `limit` reloads within any `span`.
  ReloadBudget(int limit, Clock::duration span) : limit_(limit), span_(span) {}

  // The verdict on a web process that ended at `now` (not earlier than the last call's `now`).
  Verdict on_ended(Clock::time_point now);

 private:
  int limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> reloads_;   // the reloads within the last span
  bool given_up_ = false;
};

}  // namespace tunora::shell

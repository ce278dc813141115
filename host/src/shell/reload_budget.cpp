/*
 * Keeps the times of granted reloads, oldest first, and drops expired ones before counting; once
 * given up, it stays so.
 */
#include "shell/reload_budget.h"

namespace tunora::shell {

ReloadBudget::Verdict ReloadBudget::on_ended(Clock::time_point now) {
  if (given_up_) return Verdict::Done;
  while (!reloads_.empty() && now - reloads_.front() >= span_) reloads_.pop_front();
  if (static_cast<int>(reloads_.size()) >= limit_) {
    given_up_ = true;
    return Verdict::GiveUp;
  }
  reloads_.push_back(now);
  return Verdict::Reload;
}

}  // namespace tunora::shell

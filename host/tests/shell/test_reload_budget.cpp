// How often a window brings its page back after its web process ended.
#include <gtest/gtest.h>

#include <vector>

#include "shell/reload_budget.h"

namespace tunora::shell {
namespace {

using namespace std::chrono_literals;
using V = ReloadBudget::Verdict;

TEST(ReloadBudget, AFewReloadsWithinAMinuteThenNoneEver) {
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> ended;   // when the web process ended, from the start
    std::vector<V> verdicts;
  };
  // In the third case the reload at 0 s is exactly 60 s old at 60 s and no longer counts, so that
  // end reloads. At 69 s those of 10, 20 and 60 s all count, which gives GiveUp. At 70 s the one
  // of 10 s has expired too, yet the verdict stays Done.
  const Case cases[] = {
      {"spread out, every end reloads", {0s, 30s, 61s, 95s, 130s, 200s},
       {V::Reload, V::Reload, V::Reload, V::Reload, V::Reload, V::Reload}},
      {"a fourth within the minute gives up, and so it stays", {0s, 1s, 2s, 3s, 120s, 300s},
       {V::Reload, V::Reload, V::Reload, V::GiveUp, V::Done, V::Done}},
      {"the oldest reload leaves the minute after sixty seconds", {0s, 10s, 20s, 60s, 69s, 70s},
       {V::Reload, V::Reload, V::Reload, V::Reload, V::GiveUp, V::Done}},
      {"all at once", {5s, 5s, 5s, 5s}, {V::Reload, V::Reload, V::Reload, V::GiveUp}},
  };
  // The budget is told the time, so the cases need no sleeping.
  const auto start = ReloadBudget::Clock::time_point() + 1000s;
  for (const auto& c : cases) {
    // Giving up is permanent, so every case needs a fresh budget.
    ReloadBudget budget(3, 60s);
    std::vector<V> got;
    for (auto at : c.ended) got.push_back(budget.on_ended(start + at));
    EXPECT_EQ(got, c.verdicts) << c.name;
  }
}

}  // namespace
}  // namespace tunora::shell

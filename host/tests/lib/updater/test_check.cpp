// The update check against scripted endpoints: manifest rules, the endpoint loop, the version
// rule, the package choice and the handle the page keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "lib/updater/check.h"

namespace tunora::updater {
namespace {

// Order is preference: the installer-kind key is tried before the general one, wherever the two
// stand in the manifest.
const std::vector<std::string> kWindowsKeys = {"windows-x86_64-nsis", "windows-x86_64"};
// Names the keys of kWindowsKeys in their order, so the two constants have to change together.
const char* kNoFallback =
    "None of the fallback platforms `windows-x86_64-nsis`, `windows-x86_64` were found in the response "
    "`platforms` object";

// Endpoints answer from a script; every request is recorded.
struct ScriptedEndpoints {
  // Looked up by the exact URL. An error stored here plays a request that failed; a status other
  // than 200 is still an answer.
  std::map<std::string, Result<FetchResponse>> answers;
  // URL and Accept value of each request, in the order they were made.
  std::vector<std::pair<std::string, std::string>> requests;

  // The returned function holds a pointer to this object, which must therefore outlive the check
  // that calls it. The request is recorded before the lookup, so a URL without a scripted answer
  // is counted too and then fails like a broken connection.
  Fetch fetch() {
    return [this](const std::string& url, const std::string& accept) -> Result<FetchResponse> {
      requests.emplace_back(url, accept);
      const auto it = answers.find(url);
      if (it == answers.end()) return fail("error sending request for url (" + url + ")");
      return it->second;
    };
  }
};

Result<FetchResponse> ok_json(const std::string& body) { return FetchResponse{200, "OK", body}; }
Result<FetchResponse> status(int code) { return FetchResponse{code, "", ""}; }

// Sends the body through the whole check, not just the manifest parser, with 1.0.0 as the running
// version. Versions in the tables below are offers measured against that.
Result<std::optional<PendingUpdate>> check_manifest(const std::string& body,
                                                    const std::vector<std::string>& keys = kWindowsKeys) {
  ScriptedEndpoints endpoints;
  endpoints.answers.emplace("https://a/latest.json", ok_json(body));
  return check_for_update({{"https://a/latest.json"}, ""}, parse_semver("1.0.0").value(), keys, endpoints.fetch());
}

TEST(UpdateManifest, EdgeCases) {
  // Only the two package fields, without braces, so that each case can put its own version before
  // them and close the object itself.
  const std::string top = R"("url":"https://dl/top.zip","signature":"c2ln")";
  // The case "not newer, platforms unmatched" fixes an order: versions are compared before a
  // package is chosen, so a manifest that offers nothing new is no error even when it has no entry
  // for this system. Build metadata does not count in the comparison: 1.0.0+build.7 is not newer
  // than 1.0.0, though 1.0.1+build.7 is offered with its metadata kept.
  const struct {
    const char* name;
    std::string body;
    std::string version;  // offered version of the update, "" for no update
    std::string url;
  } updates[] = {
      {"same version", R"({"version":"1.0.0",)" + top + "}", "", ""},
      {"same version with v", R"({"version":"v1.0.0",)" + top + "}", "", ""},
      {"older version", R"({"version":"0.9.9",)" + top + "}", "", ""},
      {"pre-release of the current version", R"({"version":"1.0.0-rc.1",)" + top + "}", "", ""},
      {"pre-release of a later version", R"({"version":"1.0.1-beta",)" + top + "}", "1.0.1-beta", "https://dl/top.zip"},
      {"the current version with build metadata", R"({"version":"1.0.0+build.7",)" + top + "}", "", ""},
      {"a later version with build metadata", R"({"version":"1.0.1+build.7",)" + top + "}", "1.0.1+build.7",
       "https://dl/top.zip"},
      {"leading v dropped", R"({"version":"v1.2.0",)" + top + "}", "1.2.0", "https://dl/top.zip"},
      {"name in place of version", R"({"name":"1.0.1",)" + top + "}", "1.0.1", "https://dl/top.zip"},
      {"not newer, platforms unmatched",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://dl/p.deb","signature":"s"}}})",
       "", ""},
      {"only the general key",
       R"({"version":"1.0.1","platforms":{"windows-x86_64":{"url":"https://dl/gen.exe","signature":"s"}}})",
       "1.0.1", "https://dl/gen.exe"},
      {"installer-kind key first, whatever the order in the manifest",
       R"({"version":"1.0.1","platforms":{"windows-x86_64":{"url":"https://dl/gen.exe","signature":"s"},)"
       R"("windows-x86_64-nsis":{"url":"https://dl/nsis.exe","signature":"s"}}})",
       "1.0.1", "https://dl/nsis.exe"},
      {"an entry without signature is passed over",
       R"({"version":"1.0.1","platforms":{"windows-x86_64-nsis":{"url":"https://dl/nsis.exe"},)"
       R"("windows-x86_64":{"url":"https://dl/gen.exe","signature":"s"}}})",
       "1.0.1", "https://dl/gen.exe"},
      {"platforms win over top-level fields",
       R"({"version":"1.0.1",)" + top + R"(,"platforms":{"windows-x86_64":{"url":"https://dl/gen.exe","signature":"s"}}})",
       "1.0.1", "https://dl/gen.exe"},
  };
  for (const auto& c : updates) {
    auto r = check_manifest(c.body);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    ASSERT_EQ(r.value().has_value(), !c.version.empty()) << c.name;
    // The assertion above has already matched the empty result with an empty expected version, so
    // there is no update to look into.
    if (!r.value()) continue;
    EXPECT_EQ(r.value()->version, c.version) << c.name;
    EXPECT_EQ(r.value()->package.url, c.url) << c.name;
  }

  // The bad pub_date comes with version 1.0.0, which would otherwise mean no update. The error is
  // expected all the same, so the date has to be read before the version comparison can end the
  // check.
  const struct {
    const char* name;
    std::string body;
    std::string error;  // exact text, or its start when it ends with ": "
  } failures[] = {
      {"other system only",
       R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://dl/p.deb","signature":"s"}}})",
       kNoFallback},
      {"no signature", R"({"version":"1.0.1","url":"https://dl/top.zip"})",
       "the `signature` field was not set on the updater response"},
      {"no url", R"({"version":"1.0.1","signature":"s"})", "the `url` field was not set on the updater response"},
      {"no version", R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {"bad version", R"({"version":"1.0",)" + top + "}", "invalid value for `version`: "},
      {"bad pub_date", R"({"version":"1.0.0","pub_date":"yesterday",)" + top + "}", "invalid value for `pub_date`: "},
      {"pub_date of another type", R"({"version":"1.0.1","pub_date":5,)" + top + "}", "invalid type for `pub_date`"},
      {"platforms not an object", R"({"version":"1.0.1","platforms":[]})", "invalid type for `platforms`"},
      {"not an object", R"(["1.0.1"])", "invalid type: the updater response is not a JSON object"},
  };
  for (const auto& c : failures) {
    auto r = check_manifest(c.body);
    ASSERT_FALSE(r) << c.name;
    // Texts ending in ": " are followed by a detail about the bad value, which is left open here;
    // the others must match to the last character.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
  auto not_json = check_manifest("{\"version\":");
  ASSERT_FALSE(not_json);
  // A substring is enough, since the rest of the message describes the position and cause in the
  // parser's own words.
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
}

TEST(UpdateManifest, HandleCarriesTheOfferAndTheManifestAsReceived) {
  // The body differs on purpose from what the handle shows: a leading v, a small t and a +00:00
  // offset in the date, and a member the updater has no use for.
  const std::string body =
      R"({"version":"v1.2.0","notes":"Bolji zvuk","pub_date":"2026-12-16t10:30:00+00:00","extra":[1,2],)"
      R"("platforms":{"windows-x86_64":{"url":"https://dl/p.exe","signature":"c2ln"}}})";
  auto r = check_manifest(body);
  ASSERT_TRUE(r && r.value()) << (r ? "" : r.error());
  const PendingUpdate& update = *r.value();
  EXPECT_EQ(update.package.signature, "c2ln");
  // Comparing the dumped text also pins the order of the members. The version loses its v and the
  // date becomes 2026-12-16T10:30:00Z, while rawJson keeps "v1.2.0", the date as sent and the
  // member extra. Parsing and dumping the body again gives it the same spacing as the handle.
  EXPECT_EQ(update_handle(7, update).dump(),
            R"({"rid":7,"currentVersion":"1.0.0","version":"1.2.0","date":"2026-12-16T10:30:00Z",)"
            R"("body":"Bolji zvuk","rawJson":)" + Json::parse(body).dump() + "}");

  auto bare = check_manifest(R"({"version":"1.0.1","url":"https://dl/p.exe","signature":"s"})");
  ASSERT_TRUE(bare && bare.value());
  const Json handle = update_handle(1, *bare.value());
  // Members the manifest leaves out read as null in the handle, not as empty strings.
  EXPECT_TRUE(handle["date"].is_null());
  EXPECT_TRUE(handle["body"].is_null());
}

// Nesting `depth` arrays deep, inside the member `extra` of an otherwise valid manifest.
std::string nested_manifest(size_t depth) {
  // The manifest object is itself one level, so 31 arrays reach the limit of 32 and 32 arrays go
  // one beyond it.
  return R"({"version":"1.0.1","url":"https://dl/p.exe","signature":"s","extra":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}";
}

// The same with `depth` objects nested in `extra`.
std::string objects_manifest(size_t depth) {
  // Built from the inside out: a depth of 2 gives {"a":{"a":0}}.
  std::string nested = "0";
  for (size_t i = 0; i < depth; ++i) nested = R"({"a":)" + nested + "}";
  return R"({"version":"1.0.1","url":"https://dl/p.exe","signature":"s","extra":)" + nested + "}";
}

// A valid manifest padded by one object of `count` members.
std::string wide_manifest(size_t count) {
  std::string members;
  // Numbered names keep the members distinct; a count of 2 gives "m0":0,"m1":0.
  for (size_t i = 0; i < count; ++i) members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
  return R"({"version":"1.0.1","url":"https://dl/p.exe","signature":"s","extra":{)" + members + "}}";
}

// Covers the limits on nesting and size and the https rule for the package address. The table
// holds pairs on either side of a limit, so a limit that moves by one level in either direction
// shows up.
TEST(UpdateManifest, HostileManifestsAreRefusedWithClearTexts) {
  const std::string too_deep = "the updater response is nested deeper than 32 levels";
  const std::string not_https = "invalid value for `url`: the update package must be downloaded over https";
  // Entries for another system, for this system's installer kind and for this system in general.
  const auto platforms = [](const std::string& other, const std::string& kind, const std::string& general) {
    std::string entries;
    // An empty address leaves its entry out. The first element names std::pair and so fixes the
    // type of the list; the braced ones after it convert to that type.
    for (const auto& [key, url] : {std::pair{"linux-x86_64", other}, {"windows-x86_64-nsis", kind}, {"windows-x86_64", general}})
      if (!url.empty()) entries += std::string(entries.empty() ? "" : ",") + R"(")" + key + R"(":{"url":")" + url + R"(","signature":"s"})";
    return R"({"version":"1.0.1","platforms":{)" + entries + "}}";
  };
  const auto top = [](const std::string& url) {
    return R"({"version":"1.0.1","url":")" + url + R"(","signature":"s"})";
  };
  // The https rule applies to the entry that was chosen: plain http for Linux does no harm on
  // Windows, but plain http under the nsis key is refused even though the general key offers
  // https. An entry without a signature, by contrast, is passed over in EdgeCases. The oversized
  // body gets a pad of 2 << 20 = 2,097,152 characters right after its opening brace, which is 2
  // MiB before the rest of the manifest is counted.
  const struct {
    const char* name;
    std::string body;
    std::string error;  // "" when the manifest is read
  } cases[] = {
      {"nested 100 000 levels (200 KB)", nested_manifest(100'000), too_deep},
      {"nested one level too deep", nested_manifest(32), too_deep},
      {"nested as deep as allowed", nested_manifest(31), ""},
      {"objects nested too deep", objects_manifest(32), too_deep},
      {"objects nested as deep as allowed", objects_manifest(31), ""},
      {"larger than the check's body cap", top("https://dl/p.exe").insert(1, R"("pad":")" + std::string(2 << 20, 'x') + R"(",)"),
       "the updater response is larger than 2 MiB"},
      {"150 000 members in one object (1.6 MB)", wide_manifest(150'000), ""},
      {"plain http package", top("http://dl/p.exe"), not_https},
      {"plain http package, scheme in capitals", top("HTTP://dl/p.exe"), not_https},
      {"package address without a scheme", top("//dl/p.exe"), not_https},
      {"relative package address", top("p.exe"), not_https},
      {"file package address", top("file:///tmp/p.exe"), not_https},
      {"ftp package address", top("ftp://dl/p.exe"), not_https},
      {"plain http for another system only", platforms("http://dl/p.deb", "", "https://dl/p.exe"), ""},
      {"plain http for this system", platforms("https://dl/p.deb", "", "http://dl/p.exe"), not_https},
      {"plain http for this installer kind, https in general", platforms("", "http://dl/n.exe", "https://dl/p.exe"),
       not_https},
      {"plain http in general, https for this installer kind", platforms("", "https://dl/n.exe", "http://dl/p.exe"), ""},
      {"https in capitals", top("HTTPS://dl/p.exe"), ""},
  };
  for (const auto& c : cases) {
    auto r = check_manifest(c.body);
    if (c.error.empty()) {
      // Reading without an error is not enough: these manifests offer 1.0.1, so an update must
      // come out as well.
      EXPECT_TRUE(r && r.value()) << c.name << ": " << (r ? "no update" : r.error());
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

// A 204 or any 2xx answer ends the walk, the latter even when its manifest turns out to be broken.
// Failed requests and other statuses move on to the next endpoint. When the list runs out, the
// error of a failed request is reported in preference to the general text, whether it came before
// or after a 404.
TEST(UpdateCheck, WalksTheEndpointsInOrder) {
  const std::string update = R"({"version":"1.0.1","url":"https://dl/p.exe","signature":"s"})";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, Result<FetchResponse>>> answers;  // in endpoint order
    std::string outcome;  // "update", "none" or the error text
    // Shows where the walk stopped: 1 with two endpoints listed means that the second was never
    // asked.
    size_t requests;
  } cases[] = {
      {"204 means no update, at once", {{"https://a", status(204)}, {"https://b", ok_json(update)}}, "none", 1},
      {"404 everywhere", {{"https://a", status(404)}}, "Could not fetch a valid release JSON from the remote", 1},
      {"error, then a manifest", {{"https://a", fail("connection refused")}, {"https://b", ok_json(update)}},
       "update", 2},
      {"500, then a manifest", {{"https://a", status(500)}, {"https://b", ok_json(update)}}, "update", 2},
      {"error, then 404: the error is kept", {{"https://a", fail("connection refused")}, {"https://b", status(404)}},
       "connection refused", 2},
      {"404, then an error", {{"https://a", status(404)}, {"https://b", fail("timed out")}}, "timed out", 2},
      {"error, then 204", {{"https://a", fail("connection refused")}, {"https://b", status(204)}}, "none", 2},
      {"a broken manifest ends the check", {{"https://a", ok_json("{}")}, {"https://b", ok_json(update)}},
       "the `version` field was not set on the updater response", 1},
      {"any 2xx carries a manifest", {{"https://a", FetchResponse{203, "", update}}}, "update", 1},
  };
  for (const auto& c : cases) {
    ScriptedEndpoints endpoints;
    Settings settings;
    // One list fills both sides. The settings keep its order, which the map of answers does not,
    // so the order of requests comes from the settings.
    for (const auto& [url, answer] : c.answers) {
      settings.endpoints.push_back(url);
      endpoints.answers.emplace(url, answer);
    }
    auto r = check_for_update(settings, parse_semver("1.0.0").value(), kWindowsKeys, endpoints.fetch());
    const std::string outcome = !r ? r.error() : r.value() ? "update" : "none";
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(endpoints.requests.size(), c.requests) << c.name;
    for (const auto& request : endpoints.requests) EXPECT_EQ(request.second, "application/json");
  }

  // Settings without endpoints have an error of their own, distinct from the one for endpoints
  // that gave no release.
  ScriptedEndpoints none;
  auto empty = check_for_update({}, parse_semver("1.0.0").value(), kWindowsKeys, none.fetch());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Updater does not have any endpoints set.");
}

TEST(UpdateSettings, EveryEndpointMustUseHttps) {
  EXPECT_TRUE(validate_settings({{"https://updates.example/wavefold/latest.json", "HTTPS://b/latest.json"}, ""}));
  // Near misses: httpsx only begins like the right scheme, "https" has no address after it and
  // "//a/b" has no scheme. A valid endpoint stands first in the list, so looking at the first one
  // alone would let these through.
  for (const char* endpoint : {"http://updates.example/latest.json", "httpsx://a/", "ftp://a/", "https", "//a/b"}) {
    auto r = validate_settings({{"https://ok/latest.json", endpoint}, ""});
    ASSERT_FALSE(r) << endpoint;
    EXPECT_EQ(r.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

TEST(ResourceTable, IdsAreUniqueAcrossThreadsAndUnknownIdsFail) {
  ResourceTable<int> table;
  std::vector<std::thread> threads;
  // Sized before the threads start, and thread t appends to ids[t] alone, so the lists need no
  // lock. The table is the one object that the threads change together.
  std::vector<std::vector<ResourceId>> ids(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The value tells who added it: item 7 of thread 2 holds 2007. An id that led to another
      // thread's object would show up below.
      for (int i = 0; i < 100; ++i) ids[t].push_back(table.add(std::make_shared<int>(t * 1000 + i)));
    });
  // The lists may be read only after the threads have finished.
  for (auto& thread : threads) thread.join();
  std::set<ResourceId> all;
  for (int t = 0; t < 4; ++t)
    for (size_t i = 0; i < ids[t].size(); ++i) {
      all.insert(ids[t][i]);
      EXPECT_EQ(*table.get(ids[t][i]).value(), t * 1000 + static_cast<int>(i));
    }
  // 4 threads times 100 items: a duplicate id would leave the set smaller than 400. Together with
  // the smallest id being 1, this shows that 0 is not handed out.
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(*all.begin(), 1u);

  // Taking removes the entry, so its id fails from then on. The next id is 401 and not the freed
  // 5, which keeps a stale id from reaching a newer object.
  auto taken = table.take(5);
  ASSERT_TRUE(taken);
  EXPECT_EQ(table.get(5).error(), "resource id 5 is invalid");
  EXPECT_EQ(table.get(401).error(), "resource id 401 is invalid");
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 401u);
}

}  // namespace
}  // namespace tunora::updater

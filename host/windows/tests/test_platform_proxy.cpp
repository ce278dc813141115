// The user's proxy settings on Windows: the environment first, else WinHTTP's configuration.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/proxy_parse.h"

namespace tunora::platform {
namespace {

// Checks how WinHTTP's proxy and bypass texts become separate http, https, all and no_proxy
// settings, and that environment variables are asked before that configuration. The first test is
// a plain table and touches no process state. The other two share the process environment, so
// variables set by one must be gone before the other asks that none exist.
TEST(PlatformWindowsProxy, TranslatesTheWindowsProxyTexts) {
  struct Case {
    const char* proxy;
    const char* bypass;
    const char* http;
    const char* https;
    const char* all;
    const char* no_proxy;
  };
  // A bare "proxy.lan:8080" lands in `all`, not in http and https. "socks=" also fills `all`, as
  // socks4, and "ftp=" is dropped. In the bypass text "<local>" is dropped, "*.corp.example" loses
  // its star, and semicolons and spaces both become commas.
  const Case cases[] = {
      {"", "", "", "", "", ""},
      {"proxy.lan:8080", "", "", "", "http://proxy.lan:8080", ""},
      {"http=web.lan:80;https=secure.lan:443;ftp=files.lan:21", "", "http://web.lan:80",
       "http://secure.lan:443", "", ""},
      {"HTTP=web.lan:80 socks=sock.lan:1080", "", "http://web.lan:80", "", "socks4://sock.lan:1080", ""},
      {"https=http://already.lan:3128", "", "", "http://already.lan:3128", "", ""},
      {"proxy.lan:8080", "<local>;*.corp.example;10.1.2.3 intranet", "", "", "http://proxy.lan:8080",
       ".corp.example,10.1.2.3,intranet"},
  };
  for (const Case& c : cases) {
    const ProxySettings got = win::parse_windows_proxy(c.proxy, c.bypass);
    EXPECT_EQ(got.http, c.http) << c.proxy;
    EXPECT_EQ(got.https, c.https) << c.proxy;
    EXPECT_EQ(got.all, c.all) << c.proxy;
    EXPECT_EQ(got.no_proxy, c.no_proxy) << c.bypass;
  }
}

// Sets environment variables for one test and removes them at the end.
class Environment {
 public:
  ~Environment() {
    // An empty value makes the C runtime remove the variable, so a later _wgetenv gives null and
    // not "".
    for (const auto& name : names_) _wputenv_s(name.c_str(), L"");
  }
  void set(const std::wstring& name, const std::wstring& value) {
    names_.push_back(name);
    _wputenv_s(name.c_str(), value.c_str());
  }

 private:
  std::vector<std::wstring> names_;
};

TEST(PlatformWindowsProxy, EnvironmentVariablesComeFirst) {
  // Names of environment variables ignore letter case on Windows: "https_proxy" is HTTPS_PROXY.
  Environment env;
  env.set(L"https_proxy", L"http://secure.lan:1");
  env.set(L"NO_PROXY", L"localhost,.lan");
  const ProxySettings got = proxy_settings();
  EXPECT_EQ(got.https, "http://secure.lan:1");
  EXPECT_EQ(got.no_proxy, "localhost,.lan");
  // The https value is not spread to the settings whose variables are unset.
  EXPECT_EQ(got.http, "");
  EXPECT_EQ(got.all, "");
}

TEST(PlatformWindowsProxy, WithoutVariablesTheUsersWinHttpConfigurationAnswers) {
  // A fresh user profile has no proxy configured.
  for (const wchar_t* name : {L"HTTP_PROXY", L"http_proxy", L"HTTPS_PROXY", L"https_proxy", L"ALL_PROXY",
                              L"all_proxy", L"NO_PROXY", L"no_proxy"})
    ASSERT_EQ(_wgetenv(name), nullptr) << "the test needs an environment without proxy variables";
  // The loop above ends the test if a variable exists, because that variable would answer in place
  // of the configuration.
  const ProxySettings got = proxy_settings();
  EXPECT_EQ(got.http, "");
  EXPECT_EQ(got.https, "");
  EXPECT_EQ(got.all, "");
}

}  // namespace
}  // namespace tunora::platform

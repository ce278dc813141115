// Error texts, random bytes, the big-stack thread and proxy settings on Windows.
#include <windows.h>
#include <bcrypt.h>
#include <process.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/platform.h"
#include "platform/windows/proxy_parse.h"
#include "platform/windows/wide.h"

namespace tunora::platform {

System current_system() { return System::Windows; }

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  // No arguments are passed, so inserts such as %1 have to stay as plain text. The system
  // allocates the buffer itself, which is why the address of the pointer goes in through a cast.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = n ? std::wstring(buffer, n) : L"";
  // When no text is found, n is 0 and buffer is still null, which LocalFree accepts.
  LocalFree(buffer);
  // The system's texts end with a line break.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  std::string text = message.empty() ? "Unknown error" : win::narrow(message);
  return text + " (os error " + std::to_string(code) + ")";
}

// An empty span succeeds without a call to the generator. On failure the front of out may already
// be overwritten.
Result<void> random_bytes(std::span<unsigned char> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    // The length parameter is a 32-bit ULONG, so a larger span is filled in pieces of at most 1
    // GiB: 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - filled, 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(status));
      return fail(std::string("the system's random generator failed (status 0x") + hex + ")");
    }
    filled += chunk;
  }
  return {};
}

namespace {

// Lives on the stack of run_on_big_stack, which waits for the thread to end before it reads error
// or returns.
struct BigStackJob {
  const std::function<void()>* work;
  std::exception_ptr error;
};

unsigned __stdcall big_stack_main(void* raw) {
  auto* job = static_cast<BigStackJob*>(raw);
  try {
    (*job->work)();
  } catch (...) {
    // An exception that left a thread's start function would end the process, so it is carried to
    // the waiting thread instead.
    job->error = std::current_exception();
  }
  return 0;
}

}  // namespace

Result<void> run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  BigStackJob job{&work, nullptr};
  // The C runtime's thread start (not CreateThread) so the runtime's per-thread state is set up.
  const uintptr_t raw = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), big_stack_main,
                                       &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (raw == 0) return fail(os_error_text(static_cast<int>(GetLastError())));
  // _beginthreadex leaves it to its caller to close the handle.
  win::UniqueHandle thread(reinterpret_cast<HANDLE>(raw));
  WaitForSingleObject(thread.get(), INFINITE);
  // An exception leaves `work` on the caller's thread, as if it had run there.
  if (job.error) std::rethrow_exception(job.error);
  return {};
}

namespace {

// The first name with a non-empty value wins; a variable set to nothing counts as unset.
std::string first_env(std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names)
    if (const wchar_t* value = _wgetenv(name); value && *value) return win::narrow(value);
  return {};
}

// Frees the strings WinHTTP hands out with GlobalFree.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() { if (text) GlobalFree(text); }
  std::string utf8() const { return text ? win::narrow(text) : std::string(); }
};

}  // namespace

ProxySettings proxy_settings() {
  ProxySettings env{
      .http = first_env({L"HTTP_PROXY", L"http_proxy"}),
      .https = first_env({L"HTTPS_PROXY", L"https_proxy"}),
      .all = first_env({L"ALL_PROXY", L"all_proxy"}),
      .no_proxy = first_env({L"NO_PROXY", L"no_proxy"}),
  };
  // One non-empty variable is enough for the environment to replace the Windows settings as a
  // whole. With just NO_PROXY set, the result names no proxy and the user's configuration is not
  // read.
  if (!env.http.empty() || !env.https.empty() || !env.all.empty() || !env.no_proxy.empty()) return env;

  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  // After a successful call these strings are the caller's to free; auto_url is held for that
  // alone.
  GlobalText auto_url{config.lpszAutoConfigUrl}, proxy{config.lpszProxy}, bypass{config.lpszProxyBypass};
  return win::parse_windows_proxy(proxy.utf8(), bypass.utf8());
}

std::string trust_store_override() { return first_env({L"SSL_CERT_FILE"}); }

}  // namespace tunora::platform

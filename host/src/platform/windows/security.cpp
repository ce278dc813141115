/*
 * Builds an access list that names just the account this process runs as. The account's SID is
 * read from the process token, written as text into an SDDL string and converted by the system
 * into a descriptor the caller owns.
 */
#include "platform/windows/security.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace tunora::platform::win {
namespace {

// Has to run right after the failed call, before another system call can replace the thread's
// error code.
Error last_error() { return fail(os_error_text(static_cast<int>(GetLastError()))); }

}  // namespace

Result<SecurityDescriptor> user_only_security() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return last_error();
  UniqueHandle token(token_handle);
  DWORD size = 0;
  // This call is expected to fail: with no buffer it just reports the size needed, and a size
  // still 0 means that it could not.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return last_error();
  wchar_t* sid_text = nullptr;
  // The SID pointer leads into the user buffer, which must therefore outlive this conversion.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) return last_error();
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return last_error();
  return SecurityDescriptor(descriptor);
}

}  // namespace tunora::platform::win

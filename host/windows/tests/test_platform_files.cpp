// The Windows platform layer's files, folders, error texts and big-stack thread, beyond what
// every system promises (tests/platform/test_contract.cpp): the known folders, the system's
// texts, devices, and the thread's stack limits.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/security.h"
#include "platform/windows/wide.h"
#include "support.h"

namespace tunora::platform {
namespace {

using test::ScratchDir;

TEST(PlatformWindowsFolders, KnownFoldersJoinedWithTheIdentifier) {
  auto roaming = app_data_dir("com.velmark.tunora");
  auto local = cache_dir("com.velmark.tunora");
  ASSERT_TRUE(roaming) << roaming.error();
  ASSERT_TRUE(local) << local.error();
  // The two known folders as the environment names them for the user.
  EXPECT_TRUE(std::filesystem::equivalent(roaming.value().parent_path(), _wgetenv(L"APPDATA")));
  EXPECT_TRUE(std::filesystem::equivalent(local.value().parent_path(), _wgetenv(L"LOCALAPPDATA")));

  auto serbian = app_data_dir("Pokaži");
  ASSERT_TRUE(serbian);
  EXPECT_EQ(serbian.value().filename().wstring(), L"Poka\u017Ei");
}

// The format of the texts is common to every system; the wording of an unknown code is Windows'.
TEST(PlatformWindowsErrors, UnknownCode) {
  const std::string unknown = os_error_text(0x7654321);
  EXPECT_EQ(unknown, "Unknown error (os error 124076833)");
}

TEST(PlatformWindowsReadFile, RefusesFoldersAndDevicesAndReportsMissingFiles) {
  ScratchDir dir;
  auto folder = read_file(dir.path(), 1024);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");

  // The null device opens like a file but is none.
  auto device = read_file(L"\\\\.\\NUL", 1024);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "not a regular file");

  auto missing = read_file(dir.path() / "missing.txt", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read_file(dir.path() / "missing" / "file.txt", 1024).error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(PlatformWindowsCreateNoReplace, MissingFolderFailsWithTheSystemText) {
  ScratchDir dir;
  auto placed = create_file_no_replace(dir.path() / "no-such-folder" / "file.txt", "x");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(PlatformWindowsPrivateDir, FailuresCarryTheSystemText) {
  ScratchDir dir;
  auto a = make_private_dir(dir.path(), "Tunora-1.2.0-updater-");
  ASSERT_TRUE(a) << a.error();
  const auto installer = a.value() / "Tunora-1.2.0-installer.exe";
  const std::vector<unsigned char> bytes{'M', 'Z', 0, 1};
  ASSERT_TRUE(write_new_file(installer, bytes));
  auto again = write_new_file(installer, bytes);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), os_error_text(ERROR_FILE_EXISTS));

  auto nowhere = make_private_dir(dir.path() / "missing", "x-");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

// The SID of this process's user.
std::vector<unsigned char> token_user() {
  HANDLE token_handle = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle));
  win::UniqueHandle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, user.data(), size, &size));
  return user;
}

// A protected access list with one entry: everything for the user, inherited by what is made
// inside.
void expect_user_alone(PSECURITY_DESCRIPTOR descriptor, PACL dacl) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
            OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  const auto user = token_user();
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid));
}

// The installer's folder is the user's alone, whatever the parent folder lets others do: the
// folder is created with this descriptor. Under Wine 8 the list read back from a folder is not
// the one it was created with, so the folder's own list is checked only on Windows.
TEST(PlatformWindowsPrivateDir, TheFolderIsCreatedWithAnAccessListForTheUserAlone) {
  auto security = win::user_only_security();
  ASSERT_TRUE(security) << security.error();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(security.value().get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  expect_user_alone(security.value().get(), dacl);

  ScratchDir dir;
  auto made = make_private_dir(dir.path(), "Tunora-1.2.0-updater-");
  ASSERT_TRUE(made) << made.error();
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(made.value().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  win::SecurityDescriptor owner(descriptor);
  expect_user_alone(descriptor, dacl);
}

TEST(PlatformWindowsBigStack, TheThreadHasTheRequestedStackAndHandsExceptionsOn) {
  constexpr size_t kStack = 8u << 20;
  ULONG_PTR low = 0, high = 0;
  auto ran = run_on_big_stack(kStack, [&] { GetCurrentThreadStackLimits(&low, &high); });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(high - low, kStack);

  EXPECT_THROW((void)run_on_big_stack(kStack, [] { throw std::runtime_error("inside"); }), std::runtime_error);
}

TEST(PlatformWindowsExecutable, CurrentExecutableIsTheTestProgram) {
  auto exe = current_executable();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe.value().filename(), "tunora_windows_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(exe.value()));
}

}  // namespace
}  // namespace tunora::platform

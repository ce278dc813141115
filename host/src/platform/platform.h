// Facts and services of the operating system that product code needs. posix/ implements this
// header on Linux, windows/ on Windows; exactly one of them is linked. No toolkit headers here,
// and nothing here knows the product: identifiers, names and limits are handed in by the caller.
// Every function may be called from any thread unless it says otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tunora::platform {

// ---- folders ------------------------------------------------------------------------------

// The per-user application data folder for `identifier`: "$XDG_DATA_HOME/identifier", falling
// back to "$HOME/.local/share/identifier" (an XDG variable counts only when it is an absolute
// path); on Windows the RoamingAppData known folder joined with `identifier`. The folder is not
// created. Fails with "unknown path" when the user's base folder cannot be determined.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// The per-user cache folder for `identifier`: "$XDG_CACHE_HOME/identifier", falling back to
// "$HOME/.cache/identifier"; on Windows the LocalAppData known folder joined with `identifier`.
// Not created. "unknown path" as above.
Result<std::filesystem::path> cache_dir(std::string_view identifier);

// The user's temporary folder ($TMPDIR or "/tmp"; GetTempPathW on Windows).
std::filesystem::path temp_dir();

// ---- the system ---------------------------------------------------------------------------

enum class System { Windows, Linux, MacOs };

// The operating system the program was built for.
System current_system();

// ---- errors and randomness ----------------------------------------------------------------

// The system's message for an error code of the operating system (errno here, GetLastError on
// Windows) followed by " (os error N)", e.g. "Permission denied (os error 13)".
std::string os_error_text(int code);

// Fills `out` from the operating system's cryptographic random generator.
Result<void> random_bytes(std::span<unsigned char> out);

// ---- files --------------------------------------------------------------------------------

// Reads a whole file of at most `max_bytes` bytes. Only a regular file is read: a final
// symbolic link is not followed (the system's error for it), a directory fails (with the
// system's own error for reading one on Linux, EISDIR; "not a regular file" on Windows), and a
// device, FIFO or socket is refused without blocking ("not a regular file"). A file larger than
// `max_bytes` fails with "file too large". Other failures carry os_error_text.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

enum class Placed { Done, Exists };

// Writes `content` as the new file `path` without ever replacing an existing one: the bytes go
// to a temporary file beside it, are flushed to disk, the file is linked into place only if
// `path` does not exist, and the folder is flushed so the new name survives a power cut. Answers
// Placed::Exists (and leaves the existing file untouched) when `path` appeared meanwhile. No
// temporary file remains, whatever the outcome. Errors carry os_error_text or "failed to write
// whole buffer".
Result<Placed> create_file_no_replace(const std::filesystem::path& path, std::string_view content);

// Makes a new folder private to the user (mode 0700; on Windows an access list of its own,
// inherited from nothing, that lets the user alone in, with what is made inside it) inside
// `parent`, named `prefix` followed by random characters. Answers its path.
Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                               std::string_view prefix);

// Writes `content` to `path`, which must not exist yet (no replacing, no following of links).
Result<void> write_new_file(const std::filesystem::path& path, std::span<const unsigned char> content);

// ---- threads ------------------------------------------------------------------------------

// Runs `work` on a new thread with a stack of at least `stack_bytes` and waits for it to end.
// Fails (without running `work`) when the thread cannot be created.
Result<void> run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work);

// ---- network settings ---------------------------------------------------------------------

// The user's proxy settings. Empty texts mean "not set".
struct ProxySettings {
  std::string http;      // proxy for http:// addresses
  std::string https;     // proxy for https:// addresses
  std::string all;       // proxy for either scheme when the specific one is not set
  std::string no_proxy;  // comma-separated hosts, domains and address ranges reached directly
};

// Linux: HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, each in upper or lower case (upper
// case wins when both are set). Windows: the same variables, else WinHTTP's configuration for
// the current user (WinHttpGetIEProxyConfigForCurrentUser).
ProxySettings proxy_settings();

// The host part of a socket address as the system lays it out (sockaddr_in, sockaddr_in6): the
// address bytes in network order, 4 for IPv4 (the rest zero) and 16 for IPv6. Nothing for another
// family or a length too short for its family. POSIX systems only.
struct SocketHost {
  bool ipv6 = false;
  std::array<unsigned char, 16> bytes{};
};
std::optional<SocketHost> socket_host(const void* address, std::size_t length);

// A new socket of the system's `family`, `type` and `protocol` (socket(2), close-on-exec), for an
// HTTP library that lets its caller open its sockets; -1 when it cannot be made. POSIX systems
// only.
int open_socket(int family, int type, int protocol);

// The PEM file of trusted certificate authorities that replaces the system's trust store when
// the user names one in SSL_CERT_FILE (the variable OpenSSL-based programs honour); empty when
// it is not set, and then the system's trust store applies. Certificates are verified either way.
std::string trust_store_override();

// ---- processes ----------------------------------------------------------------------------

// Hands `target` (a file path or an http(s) address) to the desktop's default handler, the way a
// double click or the shell's "open" verb would: xdg-open on Linux, ShellExecuteW with the verb
// "open" and a normally shown window on Windows. Does not wait for the handler. Fails when the
// handler cannot be started.
Result<void> open_with_default_handler(const std::string& target);

// Starts `file` the way the system shell's "open" does, with `parameters` as the command-line
// text the program gets after its own quoted path, ready as it is (msiexec's property syntax,
// say, follows rules of its own, not those of one quoted argument). Windows: ShellExecuteExW with
// the verb "open" and a normally shown window; an installer that asks for elevation gets the
// consent prompt. Elsewhere the desktop's default handler opens `file` as above and takes no
// command line: non-empty `parameters` fail there. Does not wait for the program. Fails with
// os_error_text when it cannot be started.
Result<void> shell_open(const std::filesystem::path& file, std::string_view parameters);

// Ends this process at once with exit code `code`: no exit handlers, no destructors of static
// objects, no flushing of C streams (flush what must be written first). _exit here,
// ExitProcess on Windows. The last call of the program's clean-up before exit.
[[noreturn]] void end_process(int code);

// Starts `program` with exactly `args` (argv[1..]) and does not wait for it. On Windows the
// arguments are quoted so that CommandLineToArgvW gives them back unchanged.
Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Sets the environment variable `name` to `value` for this process and the helpers its
// libraries start (a web view's own processes, say), but not for the programs started through
// this layer (open_with_default_handler, spawn_detached): they get the environment without it.
// A variable the user set already keeps the user's value and is passed on as before; answers
// false then. Main thread, before other threads read the environment. POSIX systems only.
bool set_own_environment(const std::string& name, const std::string& value);

// The names of the variables set_own_environment set, for a launcher outside this layer (the
// toolkit's) to remove from what it starts. Any thread. POSIX systems only.
std::vector<std::string> own_environment_names();

// The path of the running executable.
Result<std::filesystem::path> current_executable();

// The arguments the running program was started with, without the program's own name (argv[1..]
// as the system handed them over: /proc/self/cmdline here, CommandLineToArgvW on Windows).
std::vector<std::string> program_arguments();

// The system folder as the system itself reports it (GetSystemDirectoryW, e.g.
// "C:\Windows\System32", UTF-8), never as the environment names it; empty on every other system.
std::string system_directory();

// Quotes one argument so that CommandLineToArgvW (and the C runtime's parser) gives it back
// unchanged: no quotes when it has no blank, tab, newline or quote and is not empty; otherwise
// wrapped in quotes with backslashes doubled before a quote and at the end. Pure text function,
// available on every system (the update step builds Windows installer command lines with it).
std::string quote_windows_argument(std::string_view arg);

}  // namespace tunora::platform

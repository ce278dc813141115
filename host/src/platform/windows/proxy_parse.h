// Translation of the Windows proxy configuration (the texts WinHTTP reports for the current
// user) into the ProxySettings the HTTP client reads. Pure text functions.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tunora::platform::win {

// `proxy` is either one "host:port" for every scheme or a list of "scheme=host:port" entries
// separated by ';' or blanks ("http", "https" and "socks" are used; others are ignored).
// `bypass` lists hosts separated by ';' or blanks: "*.example.org" becomes ".example.org",
// "<local>" (names without a dot) has no equivalent in a no-proxy list and is left out.
// Proxy addresses without a scheme get "http://" ("socks4://" for a socks entry).
ProxySettings parse_windows_proxy(std::string_view proxy, std::string_view bypass);

}  // namespace tunora::platform::win

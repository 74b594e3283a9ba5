// The version of the system web view (WebKitGTK), read at run time: the library is loaded with
// dlopen only to ask it its version, so the self-test and the command-line roles run on a
// machine without WebKitGTK or a display. Nothing of GTK is initialised and no web content is
// loaded.
#pragma once

#include <expected>
#include <string>

namespace tamberlyn::platform {

// The WebKitGTK library the desktop host uses (API 4.1).
inline constexpr const char* kWebKitGtkLibrary = "libwebkit2gtk-4.1.so.0";

struct WebViewUnavailable {
  std::string reason;  // for diagnostics; never shown to the user
};

// "major.minor.micro" of the library named `library` (a file name the loader searches for, or
// a path): loaded without running anything of it but its load-time set-up, and kept loaded,
// since GLib-based libraries are not meant to be unloaded. Fails when the library or its
// version functions are missing.
[[nodiscard]] std::expected<std::string, WebViewUnavailable> read_webview_version(
    const char* library = kWebKitGtkLibrary);

}  // namespace tamberlyn::platform

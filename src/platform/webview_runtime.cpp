#include "platform/webview_runtime.h"

#include <dlfcn.h>

namespace tamberlyn::platform {

std::expected<std::string, WebViewUnavailable> read_webview_version(const char* library) {
  // RTLD_NODELETE: unloading a GLib-based library leaves its registered types dangling.
  void* handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(WebViewUnavailable{why != nullptr ? why : "cannot load the web view"});
  }
  using VersionPart = unsigned (*)();
  const char* names[3] = {"webkit_get_major_version", "webkit_get_minor_version",
                          "webkit_get_micro_version"};
  std::string version;
  for (const char* name : names) {
    auto part = reinterpret_cast<VersionPart>(::dlsym(handle, name));
    if (part == nullptr) {
      ::dlclose(handle);
      return std::unexpected(WebViewUnavailable{std::string("missing ") + name});
    }
    if (!version.empty()) version += '.';
    version += std::to_string(part());
  }
  ::dlclose(handle);
  return version;
}

}  // namespace tamberlyn::platform

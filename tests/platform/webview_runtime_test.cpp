#include "platform/webview_runtime.h"

#include <string>

#include <gtest/gtest.h>

#include "common/test_helpers.h"

namespace tamberlyn::platform {
namespace {

TEST(WebViewRuntime, TheVersionIsTheLibrarysOwn) {
  // The same library asked by another program.
  auto peer = test::run_python(
      "import ctypes\n"
      "try:\n"
      "    w = ctypes.CDLL('libwebkit2gtk-4.1.so.0')\n"
      "except OSError:\n"
      "    raise SystemExit(3)\n"
      "print('%d.%d.%d' % (w.webkit_get_major_version(), w.webkit_get_minor_version(),"
      " w.webkit_get_micro_version()), end='')\n",
      "");
  auto version = read_webview_version();
  if (peer.exit_code == 3) {
    EXPECT_FALSE(version);
    GTEST_SKIP() << "WebKitGTK is not installed";
  }
  ASSERT_EQ(peer.exit_code, 0);
  ASSERT_TRUE(version) << version.error().reason;
  EXPECT_EQ(*version, peer.out);
  // Asking again gives the same answer (the library stays loaded).
  EXPECT_EQ(read_webview_version().value_or(""), peer.out);
}

TEST(WebViewRuntime, AMissingLibraryOrFunctionIsUnavailable) {
  EXPECT_FALSE(read_webview_version("libtmbl-no-such-webview.so.0"));
  // A library that loads but is no web view.
  EXPECT_FALSE(read_webview_version("libz.so.1"));
}

}  // namespace
}  // namespace tamberlyn::platform

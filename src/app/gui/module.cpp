// The module's one exported function: the program loads this module for a desktop start only,
// so GTK and WebKit are never loaded for the self-test or the command-line roles.
#include <string>
#include <vector>

#include "app/gui/desktop_main.h"

extern "C" __attribute__((visibility("default"))) int tamberlyn_desktop_main(int argc,
                                                                             char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return tamberlyn::gui::run_gtk_desktop(argc > 0 ? argv[0] : "tamberlyn", std::move(arguments));
}

#include "desktop/desktop_app.h"

#include <cstdio>
#include <cstdlib>

namespace tamberlyn::desktop {

void run_desktop_app() {
  // The GTK host is a module of its own and not part of this build yet.
  std::fputs("Tamberlyn: the desktop window is not available in this build\n", stderr);
  std::exit(0);
}

}  // namespace tamberlyn::desktop

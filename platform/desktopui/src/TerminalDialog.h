// The action dialog drawn on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace desktopui {

struct DialogChoice {
  int32_t actionIndex = 0;
  bool makeDefault = false;
};

// Shows the dialog on /dev/tty with *choice preselected. Returns kIdOk (and
// the user's choice in *choice), kIdCancel, or kDialogFailed when there is no
// usable terminal. The terminal's mode is restored on every way out.
int runTerminalDialog(const std::string& conduitName, DialogChoice* choice);

}  // namespace desktopui

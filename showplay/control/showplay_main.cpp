/*
 * Resets module state before running the show, which never returns; the usage call only prints.
 */
#include "showplay/control/showplay_main.h"

#include "showplay/control/messages.h"
#include "showplay/control/show.h"

namespace showplay {

int showplayMain(const std::vector<std::string>& arguments) {
  resetShow();
  runShow(arguments);
}

void showplayUsage() {
  printUsageScreen();
}

}  // namespace showplay

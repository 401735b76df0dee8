#include "showplay/control/showplay_main.h"

#include <memory>

#include "showplay/control/messages.h"
#include "showplay/control/show.h"

namespace showplay {

int showplayMain(const std::vector<std::string>& arguments) {
  // The run's state, for as long as the run: it ends by unwinding through here.
  const auto show = std::make_unique<Show>();
  runShow(arguments);
}

void showplayUsage() {
  printUsageScreen();
}

}  // namespace showplay

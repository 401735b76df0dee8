// showinfo FILE...: what the kit's files hold and every problem the programs would meet.
#include <string>
#include <vector>

#include "tools/showinfo/showinfo_main.h"

int main(int argc, char** argv) {
  return showinfo::showinfoMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

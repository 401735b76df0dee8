#pragma once
// The DOS services of the virtual PC over the host's files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc {

class Machine;

struct DosConfig {
  std::vector<std::pair<char, std::string>> drives;  // extra or moved drives: letter, host folder
  std::uint32_t memoryKilobytes = 600;                // free conventional memory
  std::uint32_t diskKilobytesPerSecond = 64000;       // a 64 KB read takes 1 ms
};

class Dos {
 public:
  Dos(Machine& machine, const DosConfig& config);

 private:
  Machine& machine_;
};

}  // namespace pc

/*
 * Runs a body of code on a virtual machine of its own and hands back what it printed and how it
 * ended. While the body runs, descriptors 1 and 2 point at one temporary file, so both streams end
 * up in a single text. A program exit arrives as an exception and becomes a status, and the
 * streams are put back before the text is returned.
 */
#include "tools/showinfo/own_run.h"

#include <unistd.h>

#include <cstdio>

namespace showinfo {

namespace {

// Standard output and error both go to one temporary file while it lives.
class OutputCapture {
 public:
  OutputCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_ == nullptr) return;
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    ::dup2(::fileno(file_), 1);
    ::dup2(::fileno(file_), 2);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture() { finish(); }

  std::string finish() {
    std::string text;
    if (file_ == nullptr) return text;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    std::rewind(file_);
    char block[4096];
    while (std::size_t n = std::fread(block, 1, sizeof block, file_)) text.append(block, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace

RunOutcome runOnOwnMachine(const pc::MachineConfig& config, const std::function<void()>& body) {
  RunOutcome outcome;
  // Declared before the machine, so output from tearing the machine down is caught too; if another
  // exception passes through, the destructor still restores the streams.
  OutputCapture capture;
  {
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    try {
      body();
    } catch (const pc::ProgramExit& exit) {
      outcome.terminated = true;
      outcome.status = exit.code;
    }
  }
  outcome.output = capture.finish();
  return outcome;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace showinfo

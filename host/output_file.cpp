#include "host/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace host {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kStandardOutput = 1;

// The name a file beside `target` is hidden under: ".BASE.PID-N.part".
std::string besideBase(const std::string& target) {
  // Cut long names so that the suffix still fits in a folder entry.
  return std::filesystem::path(target).filename().string().substr(0, 200);
}

// A hidden name beside `target`, new to this process.
std::string besideName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  std::string hidden = "." + besideBase(target) + "." + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + ".part";
  return (std::filesystem::path(target).parent_path() / hidden).string();
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// For a hidden name beside a file whose process is gone (one killed before it could remove it):
// the base it was written for; "" for any other name.
std::string staleBase(std::string_view hidden) {
  if (!hidden.starts_with('.') || !hidden.ends_with(".part")) return "";
  hidden.remove_suffix(5);
  std::size_t dash = hidden.rfind('-');
  if (dash == std::string_view::npos || !allDigits(hidden.substr(dash + 1))) return "";
  std::size_t dot = hidden.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string_view pidText = hidden.substr(dot + 1, dash - dot - 1);
  pid_t pid = 0;
  auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (!allDigits(pidText) || error != std::errc() || pid <= 0 || pid == ::getpid()) return "";
  if (::kill(pid, 0) == 0 || errno != ESRCH) return "";  // alive, or someone else's
  return std::string(hidden.substr(1, dot - 1));
}

// Removes the stale hidden files beside `target` left for its name. Each folder is listed once
// per process (a picture folder gets thousands of files), its stale names kept by base.
void removeStaleBeside(const std::string& target) {
  static std::mutex mutex;
  static std::map<std::string, std::map<std::string, std::vector<std::string>>> staleByFolder;
  std::lock_guard lock(mutex);
  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  auto [listed, fresh] = staleByFolder.try_emplace(folder.string());
  if (fresh) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (std::string base = staleBase(name); !base.empty())
        listed->second[base].push_back((folder / name).string());
    }
  }
  auto own = listed->second.find(besideBase(target));
  if (own == listed->second.end()) return;
  for (const std::string& stale : own->second) ::unlink(stale.c_str());
  listed->second.erase(own);
}

// The file a name leads to, through any links; the name itself when nothing is there yet.
std::string resolved(const std::string& name) {
  // Renaming onto a link would replace the link, so the target has to be the file behind it.
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string path(real);
  std::free(real);
  return path;
}

// The descriptor of a stream the process already holds that a name stands for ("-" is standard
// output), or -1. Such a stream is written in place, even with a regular file behind it, through a
// duplicate that shares its position.
int heldStream(const std::string& name) {
  if (name == "-" || name == "/dev/stdout") return kStandardOutput;
  if (name == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    int fd = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size()) return fd;
  }
  return -1;
}

// The flag that ends a wait for a FIFO's reader to take more (the stop signals' hard stop).
std::atomic<const std::atomic<bool>*> abandonFlag{nullptr};

bool waitAbandoned() {
  const std::atomic<bool>* flag = abandonFlag.load();
  return flag != nullptr && flag->load();
}

// Waits until a FIFO takes bytes again, or its reader is gone (the next write tells); false once
// the wait is abandoned.
bool waitUntilWritable(int fd) {
  constexpr int kLookMilliseconds = 50;  // how soon an abandoned wait ends
  for (;;) {
    if (waitAbandoned()) return false;
    pollfd descriptor{fd, POLLOUT, 0};
    if (::poll(&descriptor, 1, kLookMilliseconds) > 0) return true;
  }
}

}  // namespace

void abandonWaitsWhen(const std::atomic<bool>* flag) {
  abandonFlag.store(flag);
}

bool OutputFile::writeAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd_, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        failWithErrno();
      } else if (waitUntilWritable(fd_)) {
        continue;
      } else {
        fail("its reader stopped taking what is written");
      }
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

OutputFile::~OutputFile() {
  if (isOpen()) discard();
}

bool OutputFile::open(const std::string& name) {
  name_ = name;
  error_.clear();
  buffer_.reserve(kBufferBytes);
  if (int held = heldStream(name); held >= 0) {
    fd_ = ::fcntl(held, F_DUPFD_CLOEXEC, 3);
    inPlace_ = true;
    ofStandardOutput_ = held == kStandardOutput;
  } else {
    struct stat status {};
    bool exists = ::stat(name.c_str(), &status) == 0;
    if (exists && S_ISFIFO(status.st_mode)) {
      // Opened without waiting for a reader, and kept so: a write that finds the FIFO full
      // waits in a way the stop signals end.
      fd_ = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      inPlace_ = true;
      if (fd_ < 0 && errno == ENXIO) {
        fail("no process reads the FIFO");
        return false;
      }
    } else if (exists && !S_ISREG(status.st_mode)) {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      inPlace_ = true;
    } else {
      target_ = resolved(name);
      // A file the user may not write is not replaced behind their back.
      if (exists && ::access(target_.c_str(), W_OK) != 0) {
        failWithErrno();
        return false;
      }
      removeStaleBeside(target_);
      temporary_ = besideName(target_);
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 && exists) ::fchmod(fd_, status.st_mode & 0777);
      if (fd_ < 0) temporary_.clear();
    }
  }
  if (fd_ < 0) {
    failWithErrno();
    return false;
  }
  seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
  return true;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (failed() || !isOpen()) return false;
  if (buffer_.size() + bytes.size() > kBufferBytes && !flushBuffer()) return false;
  if (bytes.size() >= kBufferBytes) {
    if (ofStandardOutput_) std::fflush(stdout);  // the program's own output stays in order
    return writeAll(bytes.data(), bytes.size());
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool OutputFile::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool OutputFile::print(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) {
    fail("internal error: a line cannot be formatted");
    return false;
  }
  // The length leaves out the closing zero: 255 characters fit, 256 take the longer path.
  if (static_cast<std::size_t>(length) < sizeof line)
    return write(std::string_view(line, static_cast<std::size_t>(length)));
  std::string longer(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used the arguments up, so they are started afresh.
  va_start(arguments, format);
  std::vsnprintf(longer.data(), longer.size(), format, arguments);
  va_end(arguments);
  longer.pop_back();
  return write(longer);
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence) {
  if (failed() || !isOpen() || !seekable_) return -1;
  // Waiting bytes belong at the old position and must go out before it moves.
  if (!flushBuffer()) return -1;
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    failWithErrno();
    return -1;
  }
  return position;
}

std::int64_t OutputFile::tell() {
  if (!isOpen() || !seekable_) return -1;
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  // The descriptor lags behind by what is buffered: 65,536 written and 100 waiting give 65,636.
  return position < 0 ? -1 : position + static_cast<std::int64_t>(buffer_.size());
}

std::int64_t OutputFile::size() {
  if (!isOpen() || !seekable_ || !flushBuffer()) return -1;
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) return status.st_size;
  return tell();
}

void OutputFile::fail(const std::string& reason) {
  // Later failures often follow from the first, so only that one is kept.
  if (error_.empty())
    error_ =
        "cannot write " + (name_ == "-" ? std::string("standard output") : name_) + ": " + reason;
}

void OutputFile::failWithErrno() {
  fail(std::strerror(errno));
}

bool OutputFile::flushBuffer() {
  if (buffer_.empty()) return !failed();
  if (ofStandardOutput_) std::fflush(stdout);
  bool written = !failed() && writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

void OutputFile::closeDescriptor() {
  // Closing can report a write error that was delayed until then, so it counts as a failure.
  if (fd_ >= 0 && ::close(fd_) != 0) failWithErrno();
  fd_ = -1;
}

// Flushing and closing may still fail, so both come before the rename. After a failure the
// temporary file is removed and the old target stays.
bool OutputFile::commit() {
  if (!isOpen()) return false;
  flushBuffer();
  closeDescriptor();
  if (!temporary_.empty()) {
    if (!failed() && ::rename(temporary_.c_str(), target_.c_str()) != 0) failWithErrno();
    if (failed()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  return !failed();
}

// What was already flushed to a file written in place stays there.
void OutputFile::discard() {
  buffer_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

OutputFileStreamBuf::int_type OutputFileStreamBuf::overflow(int_type c) {
  // An eof here carries no character to write, and not_eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return file_.write(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

std::streamsize OutputFileStreamBuf::xsputn(const char* s, std::streamsize count) {
  return file_.write(std::string_view(s, static_cast<std::size_t>(count))) ? count : 0;
}

}  // namespace host

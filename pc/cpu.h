#pragma once
// The processor as the programs see it: the interrupt flag and the interrupt vector table.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace pc {

// An entry of the interrupt vector table: a far address in effect. It can be copied, stored,
// compared with another entry and called; an empty entry behaves as a vector to an IRET.
class InterruptVector {
 public:
  InterruptVector() = default;
  explicit InterruptVector(std::function<void()> handler)
      : handler_(std::make_shared<const std::function<void()>>(std::move(handler))) {}

  void operator()() const {
    if (handler_ && *handler_) (*handler_)();
  }
  explicit operator bool() const { return handler_ != nullptr; }
  friend bool operator==(const InterruptVector& a, const InterruptVector& b) {
    return a.handler_ == b.handler_;
  }

 private:
  std::shared_ptr<const std::function<void()>> handler_;
};

class Cpu {
 public:
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool enabled) { interruptFlag_ = enabled; }

  const InterruptVector& vector(std::uint8_t number) const { return vectors_[number]; }
  void setVector(std::uint8_t number, InterruptVector handler) {
    vectors_[number] = std::move(handler);
  }

 private:
  bool interruptFlag_ = true;
  std::array<InterruptVector, 256> vectors_{};
};

}  // namespace pc

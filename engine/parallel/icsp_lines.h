// What the bit-level programming needs from the outside: the programmer's lines (the data
// register written, the status register read) and a clock fine enough for microsecond holds.
// Narrow on purpose, so a test drives the engine with a recorded trace or a virtual clock.
#pragma once

#include <cstdint>

namespace korvia {

class PortLink;

class ParallelLines {
 public:
  virtual ~ParallelLines() = default;
  virtual void WriteData(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;

  // The port link behind these lines, when they are the port's own: each clock edge then
  // writes it without going through WriteData.
  PortLink* Port() const { return port_; }

 protected:
  PortLink* port_ = nullptr;
};

// The lines of the open parallel port, through the port link and its invert rule; data in is
// read the right way up on a programmer whose data-in line detection found inverted.
class PortLinkLines final : public ParallelLines {
 public:
  explicit PortLinkLines(PortLink& link) : link_(link) { port_ = &link; }
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;

 private:
  PortLink& link_;
};

class IcspClock {
 public:
  virtual ~IcspClock() = default;
  // Monotonic nanoseconds.
  virtual int64_t Nanoseconds() = 0;
  // Gives the processor away for about this long; may return early or late.
  virtual void Sleep(int64_t nanoseconds) = 0;
};

// The machine's monotonic clock; sleeps through the system.
class SteadyIcspClock final : public IcspClock {
 public:
  int64_t Nanoseconds() override;
  void Sleep(int64_t nanoseconds) override;
};

}  // namespace korvia

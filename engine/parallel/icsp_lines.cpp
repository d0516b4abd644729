#include "engine/parallel/icsp_lines.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "link/port_io.h"

namespace korvia {

void PortLinkLines::WriteData(uint8_t value) {
  link_.WritePortRegister(kDataRegister, value);
}

uint8_t PortLinkLines::ReadStatus() {
  const uint8_t status = link_.ReadPortRegister(kStatusRegister);
  return link_.DataInInverted() ? status ^ kDataInBit : status;
}

int64_t SteadyIcspClock::Nanoseconds() {
  // Read straight from the monotonic clock: a microsecond hold spins on this call, and every
  // layer in between lengthens the hold past what the device asks for.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SteadyIcspClock::Sleep(int64_t nanoseconds) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

}  // namespace korvia

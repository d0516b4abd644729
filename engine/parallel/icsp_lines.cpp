#include "engine/parallel/icsp_lines.h"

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
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyIcspClock::Sleep(int64_t nanoseconds) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

}  // namespace korvia

#include "installer/access_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace korvia::installer {

bool ParseVendorID(const std::string& text, uint16_t& vendorId) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFF) return false;
  vendorId = static_cast<uint16_t>(value);
  return true;
}

std::string ModulesLoadText() {
  return "# Written by korvia-installer: parallel-port programmers reach their port through "
         "ppdev.\n"
         "ppdev\n";
}

std::string UdevRulesText(uint16_t vendorId) {
  // uaccess hands the device to whoever sits at the seat; it must come before 73-seat-late.
  std::string text =
      "# Written by korvia-installer: the user at the seat may use the programmer ports.\n"
      "\n"
      "# Parallel-port programmers (ppdev).\n"
      "SUBSYSTEM==\"ppdev\", KERNEL==\"parport[0-9]*\", TAG+=\"uaccess\"\n"
      "\n"
      "# Serial programmers on USB-serial adapters and on ACM ports.\n"
      "SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", TAG+=\"uaccess\"\n"
      "SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", TAG+=\"uaccess\"\n"
      "\n"
      "# USB programmers and their boot loader.\n";
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
  for (const uint16_t product : kProgrammerProductIDs) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%s\", ATTRS{idProduct}==\"%04x\", "
                  "TAG+=\"uaccess\"\n",
                  vendor, product);
    text += line;
  }
  return text;
}

}  // namespace korvia::installer

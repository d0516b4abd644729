// What the access installer puts on the system: the boot-time module list entry that loads ppdev
// and the udev rules that give the user at the seat the programmer ports. Both are plain text so
// the package can ship the very same files.
#pragma once

#include <cstdint>
#include <string>

namespace korvia::installer {

// The vendor ID the USB programmers report, unless KORVIA_USB_VID names another one.
inline constexpr uint16_t kDefaultProgrammerVendorID = 0x4B56;
// The product IDs of the USB programmers and their boot loader.
inline constexpr uint16_t kProgrammerProductIDs[] = {1, 2, 16};

// Installed paths, below the root prefix.
inline constexpr const char* kModulesLoadPath = "/etc/modules-load.d/korvia.conf";
inline constexpr const char* kUdevRulesPath = "/etc/udev/rules.d/70-korvia.rules";
// Where the package ships the same two files; those in /etc of the same name take their place.
inline constexpr const char* kPackageModulesLoadPath = "/usr/lib/modules-load.d/korvia.conf";
inline constexpr const char* kPackageUdevRulesPath = "/usr/lib/udev/rules.d/70-korvia.rules";

// The vendor ID from KORVIA_USB_VID-style text (decimal or 0x hex); false when it is not a
// 16-bit number.
bool ParseVendorID(const std::string& text, uint16_t& vendorId);

std::string ModulesLoadText();
std::string UdevRulesText(uint16_t vendorId);

}  // namespace korvia::installer

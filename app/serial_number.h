// Serial numbers: the current number placed into the image before each programming run and
// moved on after each good part. The number is production data: the next one is saved before a
// part is programmed, so a part that was programmed never gives its number to another, whatever
// happens after (a crash, a power cut). A failed part gives it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvia {

struct AppContext;
class MemoryImage;
struct DeviceRecord;

inline constexpr int kMinNumberLocations = 1;
inline constexpr int kMaxNumberLocations = 4;
inline constexpr uint32_t kMaxStartingAddress = 0xFFFFFF;
inline constexpr uint32_t kMaxPrefixByte = 0xFF;

// The Serial Number window's fields, as typed (the settings file keeps them so).
struct SerialNumberFields {
  std::string SerialNumber = "1";     // decimal
  std::string IncrementBy = "1";      // decimal
  std::string StartingAddress = "0";  // hexadecimal, lower case
  int NumberLocations = 1;
  std::string PrefixByte = "0";  // hexadecimal, lower case
  bool AddPrefix = false;
  bool MSBFirst = false;
  // Each part programmed with a serial number gets a line in the serial-number log.
  bool AuditLog = true;

  bool operator==(const SerialNumberFields&) const = default;
};

// The settings file's serial-number counter as this program last read or wrote it: another
// program moving the counter on in between shows as a difference.
struct CounterSeen {
  enum class State {
    Unknown,  // not read yet, or the file could not be read
    NoFile,
    Number,
  };
  State state = State::Unknown;
  int32_t number = 0;

  bool operator==(const CounterSeen&) const = default;
};

// A decimal field read as the window reads it: optional blanks and sign, then digits up to the
// first other character; empty or no digits is 0. Held to the signed 32-bit range.
int32_t DecimalField(std::string_view text);
// A hexadecimal field: optional blanks, then hex digits; anything else ends it. Held to 32 bits.
uint32_t HexField(std::string_view text);

// "0x%lx" of a decimal field (its 32-bit two's complement when negative).
std::string HexLabel(std::string_view decimalText);

// The up/down buttons and leaving a hexadecimal field: empty reads as 0; the value plus `step`,
// held to 0 ... `max`, in lower case.
std::string StepHexField(std::string_view text, int step, uint32_t max);

// The number of locations held to 1 ... 4.
int ClampedLocations(int locations);

// The number after this one: SerialNumber + IncrementBy as decimal text.
std::string NextSerialNumber(const SerialNumberFields& fields);

// Writes the number into the image, one byte per location, in the order and with the prefix the
// fields give. The starting address is a byte address for 16-bit and 24-bit cores (and the HEX
// file's 0xF00000 for the data EEPROM of the 16-bit core).
void PlaceSerialNumber(const SerialNumberFields& fields, const DeviceRecord& device,
                       MemoryImage& image);

// The Program command's side: before a part is programmed, places the number and saves the next
// one as the settings file's counter, all under the settings lock. When another program moved
// the file's counter on since this one last read or wrote it, the file's number is the one used:
// no number the file has moved past is handed out. False when the counter could not be read,
// locked or saved (reported): the part must not be programmed, as its number could be handed out
// again. A file that cannot be read is left as it is.
bool ReserveSerialNumber(AppContext& ctx);

// After the part: a good one moves the fields on to the saved next number. A failed one gives its
// number back to the settings file, but only while the file still holds the counter this program
// saved: once another program has reserved a number since, the failed part's number is skipped
// and the fields take the file's. Either way the part gets its line in the log.
void FinishSerialNumber(AppContext& ctx, bool programmed);

// The log beside the settings file.
inline constexpr const char* kSerialLogName = "SerialNumbers.log";

}  // namespace korvia

// Device description files (.qdf): the parser, the loader and the device list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/device_record.h"

namespace korvia {

struct AppContext;

inline constexpr std::size_t kMaxDeviceLineLength = 253;
inline constexpr std::string_view kDeviceFileExtension = ".qdf";

// The value after the first '=' of a line: $hex, 0xhex, hexh or signed decimal; 0 when absent.
int32_t ParseNumber(std::string_view line);

// The text after the first double quote up to the next one (or the end), cut to maxLength.
std::string ParseQuotedName(std::string_view line, std::size_t maxLength);

// Applies device-file lines one at a time to a record, keeping the current region, word, group.
class DeviceFileParser {
 public:
  using ErrorSink = std::function<void(const std::string&)>;

  DeviceFileParser(DeviceRecord& device, ErrorSink error);

  void ParseDeviceLine(std::string_view line);

 private:
  RegionRecord* CurrentRegionRecord();

  DeviceRecord& device_;
  ErrorSink error_;
  int configWord_ = 0;
};

// Loads ProgramDirectory + device box text + ".qdf". A quiet load (target detection's probes)
// keeps the region records of the previous file and touches no window.
bool OpenDeviceFile(AppContext& ctx, bool quiet);

// Fills the device box list with the names of the .qdf files in ProgramDirectory, sorted.
void ListDeviceFiles(AppContext& ctx);

}  // namespace korvia

#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>

#include "device/device_file.h"
#include "device/line_reader.h"

namespace korvia::sim {

const char* const kSimUsage =
    "usage: korvia-sim [options]\n"
    "Simulates a programmer on a pseudo-terminal; prints the terminal's path on the first line.\n"
    "  --device NAME|FILE.qdf  target device (default PIC16F84A)\n"
    "  --device-dir DIR        where NAME.qdf is found (default: this program's directory)\n"
    "  --type N                programmer type: 240 serial (default), 241 USB; any other value\n"
    "                          makes a boot loader of that type\n"
    "  --firmware V            firmware version byte (default 0x58)\n"
    "  --loader-start A        LoaderStart a boot loader reports (default 0). It also marks\n"
    "                          the loader's own code, which refuses writes and erases: from\n"
    "                          there on for type 254, below it for type 239 (other loaders:\n"
    "                          from 0x3000 on)\n"
    "  --firmware-device NAME  the programmer's own chip, reached through 'l' (default: none,\n"
    "                          'l' is refused)\n"
    "  --device-id ID          the target's device ID word (default: the description's)\n"
    "  --calibration V         value of the calibration words (default: erased)\n"
    "  --volts VPP,VDD1,VDD2   voltage block bytes (default: the device's nominal voltages)\n"
    "  --pace[=BAUD]           pace every byte as on a real line, 8N1 (default 115200)\n"
    "  --turnaround-us US      start every reply US microseconds after the byte that asked\n"
    "                          for it, as a USB serial adapter does (default 0)\n"
    "  --stats                 byte and command counts on stderr at exit\n"
    "  --dump FILE             the chip's memory as Intel HEX to FILE at exit\n"
    "  --silent                never answer\n"
    "  --silent-for MS         answer nothing for the first MS milliseconds\n"
    "  --bad-ack LETTERS       acknowledge these commands (a w e p x l) with 1\n"
    "  --hangup-after N        hang up the line after receiving N bytes\n"
    "  --mute-after N          after receiving N bytes, carry out commands but lose every reply\n"
    "  --link PATH             make PATH a symbolic link to the terminal (with --usb: the\n"
    "                          socket's path)\n"
    "  --usb                   a USB programmer instead: 64-byte reports on a Unix socket\n"
    "                          whose path is the first line; --pace then takes one report\n"
    "                          per 1 ms frame each way\n"
    "  --product-id N          USB product ID (default 2 for type 242, 16 for 239, else 1)\n"
    "  --vendor-id N           USB vendor ID (default: the program's, KORVIA_USB_VID)\n"
    "  --lose-report N         with --usb, the Nth reply report (from 1) is never sent\n";

namespace {

bool ParseInteger(const std::string& text, long long minimum, long long maximum, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || parsed < minimum || parsed > maximum) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options,
                     std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t equals = flag.find('=');
        flag.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = flag.substr(equals + 1);
      flag.resize(equals);
    }
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = flag + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](long long minimum, long long maximum, long long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseInteger(text, minimum, maximum, out)) {
        error = "bad value for " + flag + ": " + text;
        return false;
      }
      return true;
    };
    long long n = 0;
    std::string text;
    if (flag == "--help" || flag == "-h") {
      options.help = true;
    } else if (flag == "--device") {
      if (!value(options.device)) return false;
    } else if (flag == "--device-dir") {
      if (!value(options.deviceDir)) return false;
    } else if (flag == "--firmware-device") {
      if (!value(options.firmwareDevice)) return false;
    } else if (flag == "--type") {
      if (!number(0, 255, n)) return false;
      options.settings.programmerType = static_cast<int>(n);
    } else if (flag == "--firmware") {
      if (!number(0, 255, n)) return false;
      options.settings.firmwareVersion = static_cast<int>(n);
    } else if (flag == "--loader-start") {
      if (!number(0, 0xFFFFFF, n)) return false;
      options.settings.loaderStart = static_cast<int32_t>(n);
    } else if (flag == "--device-id") {
      if (!number(0, 0xFFFFFFFF, n)) return false;
      options.deviceId = static_cast<uint32_t>(n);
    } else if (flag == "--calibration") {
      if (!number(0, 0xFFFFFFFF, n)) return false;
      options.calibration = static_cast<uint32_t>(n);
    } else if (flag == "--volts") {
      if (!value(text)) return false;
      std::size_t start = 0;
      for (int k = 0; k < 3; ++k) {
        const std::size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInteger(part, 0, 255, n) || (k < 2 && comma == std::string::npos) ||
            (k == 2 && comma != std::string::npos)) {
          error = "bad value for --volts: " + text + " (three bytes, VPP,VDD1,VDD2)";
          return false;
        }
        options.settings.volts[static_cast<std::size_t>(k)] = static_cast<uint8_t>(n);
        start = comma + 1;
      }
      options.voltsGiven = true;
    } else if (flag == "--pace") {
      options.paceBaud = 115200;
      if (inlineValue) {
        if (!number(1, 100000000, n)) return false;
        options.paceBaud = static_cast<int>(n);
      }
    } else if (flag == "--turnaround-us") {
      if (!number(0, 10000000, n)) return false;
      options.turnaroundUs = static_cast<int>(n);
    } else if (flag == "--stats") {
      options.stats = true;
    } else if (flag == "--dump") {
      if (!value(options.dumpPath)) return false;
    } else if (flag == "--silent") {
      options.silent = true;
    } else if (flag == "--silent-for") {
      if (!number(0, 86400000, n)) return false;
      options.silentForMs = static_cast<int>(n);
    } else if (flag == "--bad-ack") {
      if (!value(options.settings.badAck)) return false;
    } else if (flag == "--hangup-after") {
      if (!number(0, 1LL << 40, n)) return false;
      options.hangupAfter = static_cast<long>(n);
    } else if (flag == "--mute-after") {
      if (!number(0, 1LL << 40, n)) return false;
      options.muteAfter = static_cast<long>(n);
    } else if (flag == "--usb") {
      options.usb = true;
    } else if (flag == "--product-id") {
      if (!number(0, 0xFFFF, n)) return false;
      options.productId = static_cast<int>(n);
    } else if (flag == "--vendor-id") {
      if (!number(0, 0xFFFF, n)) return false;
      options.vendorId = static_cast<int>(n);
    } else if (flag == "--lose-report") {
      if (!number(1, 1LL << 40, n)) return false;
      options.loseReport = static_cast<long>(n);
    } else if (flag == "--link") {
      if (!value(options.linkPath)) return false;
    } else {
      error = "unknown option " + args[i];
      return false;
    }
  }
  return true;
}

bool LoadSimDevice(const std::string& name, const std::string& directory, DeviceRecord& device,
                   std::string& error, std::vector<std::string>& warnings) {
  const bool isPath = name.find('/') != std::string::npos ||
                      (name.size() > kDeviceFileExtension.size() &&
                       name.compare(name.size() - kDeviceFileExtension.size(),
                                    kDeviceFileExtension.size(), kDeviceFileExtension) == 0);
  std::string path = name;
  if (!isPath) {
    path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name + std::string(kDeviceFileExtension);
  }
  LineReader reader(path, kMaxDeviceLineLength);
  if (!reader.IsOpen()) {
    error = "cannot open device file " + path;
    return false;
  }
  device = DeviceRecord{};
  DeviceFileParser parser(device, [&](const std::string& text) { warnings.push_back(text); });
  std::string line;
  while (reader.Next(line)) parser.ParseDeviceLine(line);
  if (reader.Failed()) {
    error = "cannot read device file " + path;
    return false;
  }
  return true;
}

}  // namespace korvia::sim

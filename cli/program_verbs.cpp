// program, verify, read, blank-check, erase, info and voltages: the Program menu's commands run
// from the command line through the same commands, operation bracket, engine and links as the
// application, with a programmer on a COM port.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/file_commands.h"
#include "app/firmware_update.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "app/program_commands.h"
#include "app/settings.h"
#include "cli/option_flags.h"
#include "cli/serial_flags.h"
#include "cli/verb.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_io.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "link/usb_system.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

constexpr int kDefaultConnectTimeoutMs = 5000;
constexpr int kLongestConnectTimeoutMs = 3600000;

// The application's links and programmer engine for one command, wired into the context for its
// length and unwired again.
class Programmer {
 public:
  // USB programmers are enumerated once, when the command starts.
  explicit Programmer(AppContext& ctx)
      : ctx_(ctx),
        link_(ctx, library_),
        usb_(ctx.programmer.UsbLinkCount),
        stack_(ctx, link_, &usb_.Links()) {
    ctx.serial = &serial_;
    ctx.links = &link_;
    usb_.Start();
  }
  ~Programmer() {
    link_.CloseDriver();
    ctx_.engine = nullptr;
    ctx_.links = nullptr;
    ctx_.serial = nullptr;
  }
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  ProgrammerProtocol& Protocol() { return stack_.protocol; }
  ProgrammerStack& Stack() { return stack_; }

 private:
  AppContext& ctx_;
  SioSerialIo serial_;
  DlPortIoLibrary library_;
  PortLink link_;
  UsbSystem usb_;
  ProgrammerStack stack_;
};

using Body = std::function<void(Session&, Programmer&, Result&)>;

std::optional<int> ParseTimeout(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kLongestConnectTimeoutMs) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// The flags every programming verb shares: options, port, time-out. False after a usage error.
bool Configure(Session& session, const CliArgs& args, Result& result) {
  PrepareSession(session, args);
  AppContext& ctx = session.ctx;
  std::optional<Settings> section;
  if (const auto path = args.Value("--options-from")) {
    section.emplace();
    section->options = ctx.options;
    if (LoadSettings(*path, *section) != SettingsRead::Read) {
      result.kind = FailureKind::Input;
      result.error = "cannot read the settings file " + *path;
      return false;
    }
    ctx.options = section->options;
  }
  std::string error;
  if (!ApplyOptionFlags(args, ctx.options, error)) {
    UsageError(result, error);
    return false;
  }

  if (const auto port = args.Value("--port")) {
    if (strcasecmp(port->c_str(), "auto") == 0) {
      ctx.programmer.AutoPort = true;
    } else if (const auto value = PortValueFromName(*port)) {
      ctx.programmer.AutoPort = false;
      ctx.programmer.PortValue = *value;
    } else {
      UsageError(result, "unknown port '" + *port + "' (COM1-COM8, LPT1-LPT3, USB1-USB4, auto)");
      return false;
    }
  } else if (section) {
    ctx.programmer.AutoPort = section->AutoPort;
    ctx.programmer.PortValue = section->PortValue;
  }
  if (ctx.programmer.AutoPort) ctx.programmer.PortValue = 0;
  ctx.run.SerialOnly = args.Has("--serial-only");

  ctx.ConnectRetryLimitMs = kDefaultConnectTimeoutMs;
  if (const auto timeout = args.Value("--connect-timeout")) {
    const auto ms = ParseTimeout(*timeout);
    if (!ms) {
      UsageError(result, "--connect-timeout needs milliseconds, 1 to 3600000");
      return false;
    }
    ctx.ConnectRetryLimitMs = *ms;
  }
  return true;
}

ordered_json ProgrammerJson(const AppContext& ctx) {
  if (ctx.programmer.FirmwareVersion == 0) return nullptr;
  return ordered_json{{"type", ctx.programmer.ProgrammerType},
                      {"firmware", Format("%01X.%01X", (ctx.programmer.FirmwareVersion >> 4) & 0xF,
                                          ctx.programmer.FirmwareVersion & 0xF)}};
}

bool VerifyErrorPassedOver(const CliHost& host) {
  constexpr std::string_view kContinue = "\nContinue verifying?";
  for (const ShownMessage& message : host.Shown()) {
    if (message.kind == MessageKind::Question && message.text.ends_with(kContinue)) return true;
  }
  return false;
}

// Runs one programming verb: configuration, device, links, the command.
void Run(Session& session, const CliArgs& args, bool needsDevice, Result& result,
         const Body& body) {
  if (!Configure(session, args, result)) return;
  AppContext& ctx = session.ctx;
  const auto device = args.Value("--device");
  if (needsDevice && (!device || device->empty())) {
    UsageError(result, "--device NAME is required");
    return;
  }
  std::string error;
  if (const FailureKind kind = ApplySerialFlags(args, ctx, error); kind != FailureKind::None) {
    result.kind = kind;
    result.error = error;
    return;
  }
  session.host.SetShowProgress(isatty(STDERR_FILENO) != 0);
  session.host.WatchInterrupt(ctx.cancel);
  // The shared members first; they are filled in once the command has run.
  for (const char* key : {"device", "port", "programmer"}) result.data[key] = nullptr;

  if (LoadDevice(session, device && !device->empty() ? *device : kDefaultDevice)) {
    Programmer programmer(ctx);
    body(session, programmer, result);
  }
  if (result.ok && VerifyErrorPassedOver(session.host)) {
    // Continuing past a difference is the user's choice, but the part still differs from the
    // file: a script must not take that for success.
    result.ok = false;
    result.kind = FailureKind::Operation;
    result.error = "the device differs from the file (verify errors were passed over with --yes)";
  }
  const std::string port = PortName(ctx.programmer.PortValue);
  result.data["device"] = ctx.selected.deviceBoxText;
  result.data["port"] = port.empty() ? ordered_json(nullptr) : ordered_json(port);
  result.data["programmer"] = ProgrammerJson(ctx);
}

// The HEX file to program or verify against; false when it cannot be read (reported) or holds
// no data record and --allow-empty does not say that is meant.
bool OpenInput(Session& session, const CliArgs& args, Result& result, const char* done) {
  const std::string& file = args.Args().front();
  if (!OpenHexFile(session.ctx, file)) return false;
  session.ctx.run.AllowEmptyImage = args.Has("--allow-empty");
  if (session.ctx.selected.imageFilled || session.ctx.run.AllowEmptyImage) return true;
  result.kind = FailureKind::Input;
  result.error = file + " holds no data record; nothing was " + done +
                 " (--allow-empty goes on with the empty image)";
  return false;
}

void ProgramVerb(Session& session, const CliArgs& args, Result& result) {
  Run(session, args, true, result, [&args](Session& s, Programmer&, Result& r) {
    r.ok = OpenInput(s, args, r, "programmed") && ProgramCommand(s.ctx);
    const auto& used = s.ctx.serialNumberPlaced;
    if (s.ctx.options.ProgramSerialNumber) {
      // The number the part received (when it was programmed: another run sharing the counter
      // may have moved it on since this one started) and the one the next part gets.
      r.data["serial_number"] =
          ordered_json{{"used", r.ok && used ? ordered_json(*used) : ordered_json(nullptr)},
                       {"next", DecimalField(s.ctx.serialNumber.SerialNumber)}};
      if (!args.Has("--json") && r.ok && used) {
        r.text = Format("serial number %ld programmed; next ", static_cast<long>(*used)) +
                 s.ctx.serialNumber.SerialNumber;
      }
    }
  });
}

void VerifyVerb(Session& session, const CliArgs& args, Result& result) {
  Run(session, args, true, result, [&args](Session& s, Programmer&, Result& r) {
    r.ok = OpenInput(s, args, r, "verified") && VerifyCommand(s.ctx);
  });
}

// Whether a save could put `path` in place: a new file needs a writable directory, an existing
// one at least its own write permission.
bool CanWrite(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(path, error) && access(path.c_str(), W_OK) == 0) return true;
  const fs::path parent = fs::path(path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  return fs::is_directory(directory, error) && access(directory.c_str(), W_OK) == 0;
}

// The OUT file is written only after a complete read, so a failed read never leaves a partial
// image behind; an OUT file already there is replaced only after a Yes (--yes), asked before the
// programmer is touched.
void ReadVerb(Session& session, const CliArgs& args, Result& result) {
  result.data["file"] = nullptr;
  Run(session, args, true, result, [&args](Session& s, Programmer&, Result& r) {
    const std::string& out = args.Args().front();
    // Found out before the chip is read, not after.
    if (!CanWrite(out)) {
      r.kind = FailureKind::Input;
      r.error = "cannot write " + out + "; nothing was read";
      return;
    }
    std::error_code error;
    if (std::filesystem::exists(out, error) &&
        !AskYesNo(s.ctx, "File already exists. Overwrite?")) {
      r.error = out + " was left as it is; nothing was read";
      return;
    }
    if (!ReadCommand(s.ctx)) {
      r.error = "the read did not complete; " + out + " was not written";
      return;
    }
    r.ok = WriteHexFile(s.ctx, out, false, false);
    if (r.ok) r.data["file"] = out;
  });
}

void BlankCheckVerb(Session& session, const CliArgs& args, Result& result) {
  Run(session, args, true, result,
      [](Session& s, Programmer&, Result& r) { r.ok = BlankCheckCommand(s.ctx); });
}

void EraseVerb(Session& session, const CliArgs& args, Result& result) {
  Run(session, args, true, result,
      [](Session& s, Programmer&, Result& r) { r.ok = EraseCommand(s.ctx); });
}

// The target information the application shows in its box, also on stdout; --json adds the
// device ID read and whether it is the selected device's.
void InfoVerb(Session& session, const CliArgs& args, Result& result) {
  result.data["device_id"] = nullptr;
  result.data["device_id_matches"] = nullptr;
  Run(session, args, false, result, [](Session& s, Programmer&, Result& r) {
    s.ctx.programmer.TargetDeviceID = -1;
    r.ok = GetTargetInfoCommand(s.ctx);
    if (!r.ok) return;
    for (const ShownMessage& message : s.host.Shown()) {
      if (message.kind == MessageKind::Info) r.text = message.text;
    }
    if (s.ctx.programmer.TargetDeviceID >= 0) {
      r.data["device_id"] = s.ctx.programmer.TargetDeviceID;
      r.data["device_id_matches"] =
          MatchDeviceID(s.ctx.selected.device, s.ctx.programmer.TargetDeviceID);
    }
  });
}

// Determine Target Device: the device on the programmer and the ID it answered with. Detection
// may erase or lock out some parts, so it runs only after --yes.
void DetectVerb(Session& session, const CliArgs& args, Result& result) {
  result.data["found"] = nullptr;
  result.data["device_id"] = nullptr;
  Run(session, args, false, result, [](Session& s, Programmer&, Result& r) {
    ListDeviceFiles(s.ctx);
    int32_t id = 0;
    r.ok = DetermineTargetDeviceCommand(s.ctx, &id);
    if (r.ok) {
      r.data["found"] = s.ctx.selected.deviceBoxText;
      r.data["device_id"] = id;
      r.text =
          s.ctx.selected.deviceBoxText + Format(" (device ID 0x%04X)", static_cast<unsigned>(id));
    } else if (!s.host.ShownAny(MessageKind::Error) && !s.host.ShownAny(MessageKind::Info)) {
      UsageError(r, "nothing was detected: detection needs --yes");
    }
  });
}

ordered_json VoltsOrNull(const std::optional<double>& volts) {
  return volts ? ordered_json(*volts) : ordered_json(nullptr);
}

// The nominal voltages of the device and what the programmer measures (a USB programmer only;
// the Volts window's "NA" otherwise).
void VoltagesVerb(Session& session, const CliArgs& args, Result& result) {
  Run(session, args, false, result, [](Session& s, Programmer& p, Result& r) {
    const DeviceRecord& device = s.ctx.selected.device;
    const VoltageTexts nominal = NominalVoltageTexts(device.VddMax, device.VppVolt);
    const int block = MeasureVoltages(s.ctx, p.Protocol());
    r.ok = block >= 0;
    if (!r.ok) return;
    const VoltageTexts measured = MeasuredVoltageTexts(s.ctx.programmer.ProgrammerType, block);
    r.text = nominal.vdd + "\n" + nominal.vpp + "\nMeasured Vdd: " + measured.vdd +
             "\nMeasured Vpp: " + measured.vpp;
    const MeasuredVoltages volts = MeasureVoltageBlock(s.ctx.programmer.ProgrammerType, block);
    r.data["voltages"] = ordered_json{
        {"nominal_vdd", VoltsOrNull(NominalVdd(device.VddMax))},
        {"nominal_vpp", NominalVpp(device.VppVolt)},
        {"measured_vdd", volts.vdd.empty() ? ordered_json(nullptr) : ordered_json(volts.vdd)},
        {"measured_vpp", VoltsOrNull(volts.vpp)},
        {"block", block},
    };
  });
}

// The programmer's firmware, rewritten through its boot loader: FILE, or the firmware file for
// that programmer beside korvia-cli. The question before it needs --yes.
void FirmwareUpdateVerb(Session& session, const CliArgs& args, Result& result) {
  session.host.AnswerOpenDialog(args.Args().empty() ? std::string() : args.Args().front());
  Run(session, args, false, result, [](Session& s, Programmer& p, Result& r) {
    r.ok = UpdateProgrammerFirmware(s.ctx, p.Protocol(), p.Stack().loader);
    if (!r.ok && !s.host.ShownAny(MessageKind::Error) && !s.host.ShownAny(MessageKind::Info)) {
      UsageError(r, "not confirmed (--yes updates)");
    }
  });
}

VerbSyntax ProgrammingSyntax(std::size_t files, bool fromFile = false, bool serialNumbers = false) {
  VerbSyntax syntax{{"--device", "--device-dir", "--port", "--connect-timeout", "--options-from"},
                    {"--yes", "--no", "--json", "--serial-only"},
                    files,
                    files};
  if (fromFile) syntax.boolFlags.insert("--allow-empty");
  syntax.valueFlags.insert(OptionListFlags().begin(), OptionListFlags().end());
  syntax.boolFlags.insert(OptionSwitchFlags().begin(), OptionSwitchFlags().end());
  if (serialNumbers) {
    syntax.valueFlags.insert(SerialValueFlags().begin(), SerialValueFlags().end());
    syntax.boolFlags.insert(SerialSwitchFlags().begin(), SerialSwitchFlags().end());
  }
  return syntax;
}

VerbSyntax FirmwareUpdateSyntax() {
  VerbSyntax syntax = ProgrammingSyntax(1);
  syntax.minArgs = 0;
  return syntax;
}

// A programming verb's help: its own text, then what every programming verb shares.
std::string About(const char* own) {
  return std::string(own) +
         "\n  Messages go to stderr with the application's texts; questions are answered by\n"
         "  --yes or --no (default no). Ctrl+C cancels between blocks (exit 130). --json: device,\n"
         "  port, programmer ({type, firmware}) and the verb's members below.\n\n"
         "connection:\n"
         "  --port COMn|LPTn|USBn|auto  the programmer's port (default auto: USB1 when a USB\n"
         "                              programmer is attached, else detection)\n"
         "                              LPT1-LPT3: a parallel-port programmer through the "
         "port-I/O\n"
         "                              library; KORVIA_PORTIO=FILE loads another one (a name in\n"
         "                              the program directory or a path), for example the\n"
         "                              simulated chip libkorvia-portio-sim.so, whose chip is\n"
         "                              KORVIA_SIM_TARGET=DEVICE[:STATE.hex]\n"
         "  --serial-only               detection probes only the COM ports\n"
         "  --connect-timeout MS        how long a silent programmer is called (default 5000)\n"
         "  --device-dir DIR            where NAME.qdf is found (default: korvia-cli's "
         "directory)\n"
         "  environment: KORVIA_COMn=DEVICE pins COMn (KORVIA_COM_SCAN=0: only pinned ports);\n"
         "  KORVIA_USB_VID=ID the programmers' USB vendor ID (default 0x4B56);\n"
         "  KORVIA_USB_SIM=PATH[:PATH...] korvia-sim --usb sockets as USB programmers\n\n" +
         kOptionFlagsUsage;
}

}  // namespace

const std::vector<Verb>& ProgramVerbs() {
  static const std::vector<Verb> verbs = {
      {"program",
       "program FILE.hex --device NAME [connection] [options] [serial numbers] [--allow-empty] "
       "[--yes|--no] [--json]",
       About("  Programs FILE.hex as the application's Program command does: erases first, asks\n"
             "  when a blank check fails, programs and verifies in two passes with the\n"
             "  configuration last. A FILE without a single data record (a text file, an empty\n"
             "  file) is refused before the programmer is touched, unless --allow-empty.\n") +
           "\n" + kSerialFlagsUsage,
       ProgrammingSyntax(1, true, true), ProgramVerb},
      {"verify",
       "verify FILE.hex --device NAME [connection] [options] [--allow-empty] [--yes|--no] "
       "[--json]",
       About("  Compares the chip with FILE.hex. Differences passed over with --yes still fail.\n"
             "  A FILE without a data record is refused, unless --allow-empty.\n"),
       ProgrammingSyntax(1, true), VerifyVerb},
      {"read", "read OUT.hex --device NAME [connection] [options] [--yes|--no] [--json]",
       About("  Reads the chip into OUT.hex, written only after a complete read; an existing OUT\n"
             "  needs --yes, and an OUT that cannot be written is refused before the chip is\n"
             "  read. --json: file (null when nothing was written).\n"),
       ProgrammingSyntax(1), ReadVerb},
      {"blank-check", "blank-check --device NAME [connection] [options] [--json]",
       About("  Checks that the selected regions are blank.\n"), ProgrammingSyntax(0),
       BlankCheckVerb},
      {"erase", "erase --device NAME [connection] [options] [--json]",
       About("  Erases the chip with the device's erase algorithm.\n"), ProgrammingSyntax(0),
       EraseVerb},
      {"info", "info [--device NAME] [connection] [--json]",
       About("  The programmer and the target's device ID, as Get Target Information shows them.\n"
             "  --json: device_id (a number, null when the device has none) and\n"
             "  device_id_matches.\n"),
       ProgrammingSyntax(0), InfoVerb},
      {"firmware-update", "firmware-update [FILE.hex] [connection] --yes [--json]",
       About("  Rewrites the programmer's own firmware through its boot loader: FILE.hex, or the\n"
             "  firmware file for that programmer beside korvia-cli (kvsp58.hex, kvup58.hex).\n"
             "  The question before it needs --yes.\n"),
       FirmwareUpdateSyntax(), FirmwareUpdateVerb},
      {"detect", "detect --yes [connection] [--json]",
       About("  Determine Target Device: finds the device on the programmer by its device ID and\n"
             "  selects it. It can erase or lock out some parts, so it runs only with --yes.\n"
             "  --json: found (the device's name) and device_id (a number), null when none.\n"),
       ProgrammingSyntax(0), DetectVerb},
      {"voltages", "voltages [--device NAME] [connection] [--json]",
       About("  The device's nominal Vdd and Vpp and what a USB programmer measures. --json:\n"
             "  voltages {nominal_vdd, nominal_vpp, measured_vdd, measured_vpp} in volts (null\n"
             "  where not measured) and the raw block.\n"),
       ProgrammingSyntax(0), VoltagesVerb},
  };
  return verbs;
}

}  // namespace korvia::cli

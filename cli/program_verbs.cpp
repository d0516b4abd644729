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
#include "app/messages.h"
#include "app/options_file.h"
#include "app/port_value.h"
#include "app/program_commands.h"
#include "cli/option_flags.h"
#include "cli/verb.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_io.h"
#include "link/port_library.h"
#include "link/sio.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultConnectTimeoutMs = 5000;
constexpr int kLongestConnectTimeoutMs = 3600000;

// The application's links and programmer engine for one command, wired into the context for its
// length and unwired again.
class Programmer {
 public:
  explicit Programmer(AppContext& ctx) : ctx_(ctx), link_(ctx, library_), stack_(ctx, link_) {
    ctx.serial = &serial_;
    ctx.links = &link_;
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

 private:
  AppContext& ctx_;
  SioSerialIo serial_;
  DlPortIoLibrary library_;
  PortLink link_;
  ProgrammerStack stack_;
};

struct Result {
  bool ok = false;
  std::optional<std::string> file;  // read: the file written
  std::string error;                // what korvia-cli itself has to say about a failure
  ordered_json extra = ordered_json::object();
  std::string text;  // printed on stdout without --json
};

using Body = std::function<void(Session&, Programmer&, Result&)>;

int UsageError(const char* verb, const std::string& error) {
  std::fprintf(stderr, "korvia-cli %s: %s\n", verb, error.c_str());
  return kExitUsage;
}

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

// The flags every programming verb shares: options, port, time-out. 0 when the command can run,
// else the exit code of a usage error (reported).
int Configure(Session& session, const CliArgs& args, const char* verb) {
  PrepareSession(session, args);
  AppContext& ctx = session.ctx;
  std::optional<OptionsSection> section;
  if (const auto path = args.Value("--options-from")) {
    section.emplace();
    section->options = ctx.options;
    if (!ReadOptionsSection(*path, *section)) {
      return UsageError(verb, "cannot read the settings file " + *path);
    }
    ctx.options = section->options;
  }
  std::string error;
  if (!ApplyOptionFlags(args, ctx.options, error)) return UsageError(verb, error);

  if (const auto port = args.Value("--port")) {
    if (strcasecmp(port->c_str(), "auto") == 0) {
      ctx.programmer.AutoPort = true;
    } else if (const auto value = PortValueFromName(*port)) {
      ctx.programmer.AutoPort = false;
      ctx.programmer.PortValue = *value;
    } else {
      return UsageError(verb,
                        "unknown port '" + *port + "' (COM1-COM8, LPT1-LPT3, USB1-USB4, auto)");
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
    if (!ms) return UsageError(verb, "--connect-timeout needs milliseconds, 1 to 3600000");
    ctx.ConnectRetryLimitMs = *ms;
  }
  return 0;
}

ordered_json ProgrammerJson(const AppContext& ctx) {
  if (ctx.programmer.FirmwareVersion == 0) return nullptr;
  return ordered_json{{"type", ctx.programmer.ProgrammerType},
                      {"firmware", Format("%01X.%01X", (ctx.programmer.FirmwareVersion >> 4) & 0xF,
                                          ctx.programmer.FirmwareVersion & 0xF)}};
}

ordered_json MessagesJson(const CliHost& host) {
  ordered_json messages = ordered_json::array();
  for (const ShownMessage& message : host.Shown()) {
    messages.push_back({{"kind", MessageTitle(message.kind)}, {"text", message.text}});
  }
  return messages;
}

void Report(const Session& session, const CliArgs& args, const char* verb, const Result& result) {
  const AppContext& ctx = session.ctx;
  if (!result.ok && !result.error.empty()) {
    std::fprintf(stderr, "korvia-cli %s: %s\n", verb, result.error.c_str());
  }
  if (!args.Has("--json")) {
    if (!result.text.empty()) std::printf("%s\n", result.text.c_str());
    return;
  }
  const std::string port = PortName(ctx.programmer.PortValue);
  ordered_json json{
      {"operation", verb},
      {"ok", result.ok},
      {"device", ctx.selected.deviceBoxText},
      {"port", port.empty() ? ordered_json(nullptr) : ordered_json(port)},
      {"programmer", ProgrammerJson(ctx)},
      {"messages", MessagesJson(session.host)},
  };
  if (std::string(verb) == "read") {
    json["file"] = result.file ? ordered_json(*result.file) : ordered_json(nullptr);
  }
  for (const auto& [key, value] : result.extra.items()) json[key] = value;
  if (!result.error.empty()) json["error"] = result.error;
  std::printf("%s\n", json.dump(2).c_str());
}

bool VerifyErrorPassedOver(const CliHost& host) {
  constexpr std::string_view kContinue = "\nContinue verifying?";
  for (const ShownMessage& message : host.Shown()) {
    if (message.kind == MessageKind::Question && message.text.ends_with(kContinue)) return true;
  }
  return false;
}

// Runs one programming verb: configuration, device, links, the command, the report. Exit 0 only
// when the command succeeded.
int Run(Session& session, const CliArgs& args, const char* verb, bool needsDevice,
        const Body& body) {
  if (const int usage = Configure(session, args, verb)) return usage;
  AppContext& ctx = session.ctx;
  const auto device = args.Value("--device");
  if (needsDevice && (!device || device->empty())) {
    return UsageError(verb, "--device NAME is required");
  }
  session.host.SetShowProgress(isatty(STDERR_FILENO) != 0);
  session.host.WatchInterrupt(ctx.cancel);

  Result result;
  if (LoadDevice(session, device && !device->empty() ? *device : kDefaultDevice)) {
    Programmer programmer(ctx);
    body(session, programmer, result);
  }
  if (result.ok && VerifyErrorPassedOver(session.host)) {
    // Continuing past a difference is the user's choice, but the part still differs from the
    // file: a script must not take that for success.
    result.ok = false;
    result.error = "the device differs from the file (verify errors were passed over with --yes)";
  }
  if (!result.ok && result.error.empty() && session.host.ConnectWindowShown() &&
      !session.host.ShownAny(MessageKind::Error)) {
    // The connection window gives up without a word of its own, as after its Cancel button.
    result.error =
        session.host.Interrupted()
            ? std::string("cancelled while calling the programmer")
            : Format("the programmer on %s did not answer within %d ms",
                     PortName(ctx.programmer.PortValue).c_str(), ctx.ConnectRetryLimitMs);
  }
  Report(session, args, verb, result);
  return result.ok ? 0 : kExitFailed;
}

// The HEX file to program or verify against; false when it cannot be read (reported).
bool OpenInput(Session& session, const CliArgs& args) {
  return OpenHexFile(session.ctx, args.Args().front());
}

int ProgramVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "program", true, [&args](Session& s, Programmer&, Result& result) {
    result.ok = OpenInput(s, args) && ProgramCommand(s.ctx);
  });
}

int VerifyVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "verify", true, [&args](Session& s, Programmer&, Result& result) {
    result.ok = OpenInput(s, args) && VerifyCommand(s.ctx);
  });
}

// The OUT file is written only after a complete read, so a failed read never leaves a partial
// image behind; an OUT file already there is replaced only after a Yes (--yes), asked before the
// programmer is touched.
int ReadVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "read", true, [&args](Session& s, Programmer&, Result& result) {
    const std::string& out = args.Args().front();
    std::error_code error;
    if (std::filesystem::exists(out, error) &&
        !AskYesNo(s.ctx, "File already exists. Overwrite?")) {
      result.error = out + " was left as it is; nothing was read";
      return;
    }
    if (!ReadCommand(s.ctx)) {
      result.error = "the read did not complete; " + out + " was not written";
      return;
    }
    result.ok = WriteHexFile(s.ctx, out, false, false);
    if (result.ok) result.file = out;
  });
}

int BlankCheckVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "blank-check", true,
             [](Session& s, Programmer&, Result& result) { result.ok = BlankCheckCommand(s.ctx); });
}

int EraseVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "erase", true,
             [](Session& s, Programmer&, Result& result) { result.ok = EraseCommand(s.ctx); });
}

// The target information the application shows in its box, also on stdout.
int InfoVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "info", false, [](Session& s, Programmer&, Result& result) {
    result.ok = GetTargetInfoCommand(s.ctx);
    if (!result.ok) return;
    for (const ShownMessage& message : s.host.Shown()) {
      if (message.kind == MessageKind::Info) result.text = message.text;
    }
  });
}

// Determine Target Device: the device on the programmer and the ID it answered with. Detection
// may erase or lock out some parts, so it runs only after --yes.
int DetectVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "detect", false, [](Session& s, Programmer&, Result& result) {
    ListDeviceFiles(s.ctx);
    int32_t id = 0;
    result.ok = DetermineTargetDeviceCommand(s.ctx, &id);
    result.extra["found"] = result.ok ? ordered_json(s.ctx.selected.deviceBoxText) : ordered_json(nullptr);
    result.extra["id"] = result.ok ? ordered_json(Format("0x%04X", static_cast<unsigned>(id)))
                                   : ordered_json(nullptr);
    if (result.ok) {
      result.text = s.ctx.selected.deviceBoxText + Format(" (device ID 0x%04X)", static_cast<unsigned>(id));
    } else if (!s.host.ShownAny(MessageKind::Error) && !s.host.ShownAny(MessageKind::Info)) {
      result.error = "nothing was detected: detection needs --yes";
    }
  });
}

// The nominal voltages of the device and what the programmer measures (a USB programmer only;
// the Volts window's "NA" otherwise).
int VoltagesVerb(Session& session, const CliArgs& args) {
  return Run(session, args, "voltages", false, [](Session& s, Programmer& p, Result& result) {
    const DeviceRecord& device = s.ctx.selected.device;
    const VoltageTexts nominal = NominalVoltageTexts(device.VddMax, device.VppVolt);
    const int block = MeasureVoltages(s.ctx, p.Protocol());
    result.ok = block >= 0;
    if (!result.ok) return;
    const VoltageTexts measured = MeasuredVoltageTexts(s.ctx.programmer.ProgrammerType, block);
    result.text = nominal.vdd + "\n" + nominal.vpp + "\nMeasured Vdd: " + measured.vdd +
                  "\nMeasured Vpp: " + measured.vpp;
    result.extra["voltages"] = ordered_json{
        {"nominalVdd", nominal.vdd},
        {"nominalVpp", nominal.vpp},
        {"measuredVdd", measured.vdd},
        {"measuredVpp", measured.vpp},
        {"block", block},
    };
  });
}

VerbSyntax ProgrammingSyntax(std::size_t files) {
  VerbSyntax syntax{{"--device", "--device-dir", "--port", "--connect-timeout", "--options-from"},
                    {"--yes", "--no", "--json", "--serial-only"},
                    files,
                    files};
  syntax.valueFlags.insert(OptionListFlags().begin(), OptionListFlags().end());
  syntax.boolFlags.insert(OptionSwitchFlags().begin(), OptionSwitchFlags().end());
  return syntax;
}

const std::string& LastUsage() {
  static const std::string usage =
      std::string("voltages [--device NAME] [connection] [--json]\n\n") +
      "  The programming verbs run the application's commands: program erases first, asks\n"
      "  --yes/--no when a blank check fails, programs and verifies in two passes with the\n"
      "  configuration last. Messages go to stderr with the application's texts; --json puts\n"
      "  the result on stdout (operation, ok, device, port, programmer, messages, read's file).\n"
      "  read writes OUT only after a complete read; an existing OUT needs --yes.\n"
      "  detect finds the device on the programmer by its device ID (JSON: found, id); it can\n"
      "  erase or lock out some parts, so it runs only with --yes.\n"
      "  Exit 0 done, 1 the operation failed, 2 usage. Ctrl+C cancels between blocks.\n\n" +
      "connection:\n"
      "  --port COMn|LPTn|USBn|auto  the programmer's port (default auto: detection)\n"
      "                              LPT1-LPT3: a parallel-port programmer through the port-I/O\n"
      "                              library; KORVIA_PORTIO=FILE loads another one (a name in\n"
      "                              the program directory or a path), for example the\n"
      "                              simulated chip libkorvia-portio-sim.so, whose chip is\n"
      "                              KORVIA_SIM_TARGET=DEVICE[:STATE.hex]\n"
      "  --serial-only               detection probes only the COM ports\n"
      "  --connect-timeout MS        how long a silent programmer is called (default 5000)\n"
      "  --device-dir DIR            where NAME.qdf is found (default: korvia-cli's "
      "directory)\n\n" +
      kOptionFlagsUsage;
  return usage;
}

}  // namespace

const std::vector<Verb>& ProgramVerbs() {
  static const std::vector<Verb> verbs = {
      {"program", "program FILE.hex --device NAME [connection] [options] [--yes|--no] [--json]",
       ProgrammingSyntax(1), ProgramVerb},
      {"verify", "verify FILE.hex --device NAME [connection] [options] [--yes|--no] [--json]",
       ProgrammingSyntax(1), VerifyVerb},
      {"read", "read OUT.hex --device NAME [connection] [options] [--yes|--no] [--json]",
       ProgrammingSyntax(1), ReadVerb},
      {"blank-check", "blank-check --device NAME [connection] [options] [--json]",
       ProgrammingSyntax(0), BlankCheckVerb},
      {"erase", "erase --device NAME [connection] [options] [--json]", ProgrammingSyntax(0),
       EraseVerb},
      {"info", "info [--device NAME] [connection] [--json]", ProgrammingSyntax(0), InfoVerb},
      {"detect", "detect --yes [connection] [--json]", ProgrammingSyntax(0), DetectVerb},
      {"voltages", LastUsage().c_str(), ProgrammingSyntax(0), VoltagesVerb},
  };
  return verbs;
}

}  // namespace korvia::cli

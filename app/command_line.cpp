#include "app/command_line.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
#include "app/failure.h"
#include "app/messages.h"

namespace korvia {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Options may begin with '/', but so does every absolute path here: a word is taken as a path
// when it has a second '/' or names a file that exists.
bool IsOption(const std::string& word) {
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  if (word.find('/', 1) != std::string::npos) return false;
  std::error_code error;
  return !std::filesystem::exists(word, error);
}

// The decimal number a text begins with, 0 when it begins with none. Saturates rather than
// overflowing on absurd lengths.
int LeadingNumber(std::string_view text) {
  long long value = 0;
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    if (value > 1'000'000'000) value = 1'000'000'000;
    ++i;
  }
  return static_cast<int>(value);
}

}  // namespace

bool ParseCommandLine(AppContext& ctx, std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word.size() > kMaxCommandLineWord) {
      ShowError(ctx, "Command line parameter too long.");
      ctx.run.exitCode = 1;
      ctx.run.SkipSettingsSave = true;
      return false;
    }
    if (word.empty()) continue;
    if (!IsOption(word)) {
      ctx.run.startupFile = word;
      continue;
    }
    const char letter =
        word.size() > 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(word[1]))) : 0;
    const std::string_view value = word.size() > 2 ? std::string_view(word).substr(2) : "";
    switch (letter) {
      case 'a':
        if (value.empty()) {
          ctx.programmer.AutoPort = true;
          ctx.programmer.PortValue = 0;
        } else {
          ctx.programmer.AutoPort = false;
          ctx.programmer.PortValue = LeadingNumber(value);
        }
        break;
      case 'b':
      case 'e':
      case 'v':
      case 'r':
        break;
      case 'c':
        ctx.run.ContinuousMode = true;
        break;
      case 'd':
        ctx.selected.deviceBoxText = std::string(value);
        break;
      case 'i':
        ctx.programmer.InvertPortValue = true;
        break;
      case 'n':
        ctx.run.BatchMode = true;
        break;
      case 'p':
        if (value.empty()) {
          ctx.run.ProgramAfterStartup = true;
        } else {
          ctx.selected.deviceBoxText = std::string(value);
        }
        break;
      case 'q':
        ctx.run.QuietLevel = !value.empty() && IsDigit(value[0]) ? LeadingNumber(value) : 1;
        break;
      case 's':
        ctx.run.SerialOnly = true;
        break;
      case 'x':
        ctx.run.ExitAfterProgram = true;
        break;
      default:
        ShowError(ctx, "Invalid option.");
        break;
    }
  }
  return true;
}

namespace {

const char* const kUsage =
    "usage: korvia [-a[N]] [-c] [-dNAME] [-n] [-p[NAME]] [-q[N]] [-s] [-x] [FILE.hex]\n"
    "       korvia --help | --version\n"
    "\n"
    "Options begin with - or /; the letter is not case-sensitive and a value follows it\n"
    "directly (-dPIC16F877A).\n"
    "  -a       find the programmer automatically (Port > Auto)\n"
    "  -aN      use port value N: 1, 2, 4 LPT1-LPT3; 8-15 COM1-COM8; 64-67 USB1-USB4\n"
    "  -c       continuous: after each Program ask \"Program another?\"\n"
    "  -dNAME   select device NAME (NAME.qdf in the program directory)\n"
    "  -n       batch mode: another copy may run; with -q2 the run is unattended\n"
    "  -p       program once start-up is complete; -pNAME is -dNAME\n"
    "  -qN      quiet level N (-q alone: 1). -n with -q2 or more: no box or sound, questions\n"
    "           answer No, every message goes to standard error\n"
    "  -s       serial ports only\n"
    "  -x       exit after a successful Program\n"
    "  -b -e -i -r -v  accepted, no effect\n"
    "  FILE     the HEX file to open (the last one wins)\n"
    "\n"
    "An unattended run with -p (korvia -n -q2 -a8 -dPIC16F877A -p -x app.hex) does not\n"
    "program when FILE cannot be read or holds no data record, and calls a silent\n"
    "programmer for 10 seconds. It ends with the exit code of what stopped it:\n";

const char* const kEnvironment =
    "\nA command-line word over 250 characters and a second copy started without -n end\n"
    "start-up with exit code 1.\n"
    "\n"
    "environment:\n"
    "  KORVIA_COMn=PATH   COMn is the serial device or pseudo-terminal PATH\n"
    "  KORVIA_COM_SCAN=0  only the COM ports named by KORVIA_COMn exist\n"
    "  KORVIA_LPTn=PATH   LPTn is the parallel port device PATH (default /dev/parport(n-1))\n"
    "  KORVIA_PORTIO=FILE load another port-I/O library, for example the simulated chip\n"
    "                     libkorvia-portio-sim.so, whose chip is\n"
    "                     KORVIA_SIM_TARGET=DEVICE[:STATE.hex]\n";

}  // namespace

std::optional<std::string> HelpOrVersionText(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word == "--help") return std::string(kUsage) + kExitCodesHelp + kEnvironment;
    if (word == "--version") return std::string("korvia ") + kProgramVersion + "\n";
  }
  return std::nullopt;
}

}  // namespace korvia

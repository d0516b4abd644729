#include "app/command_line.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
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

}  // namespace korvia

#include "app/failure.h"

#include <array>

#include "app/app_context.h"

namespace korvia {
namespace {

enum class Match { Exact, Prefix, Contains };

struct MessageRule {
  Match match;
  std::string_view text;
  FailureKind kind;
};

// Checked in order; the first rule that fits decides. "device file" comes before the HEX file
// rules because both name a file.
constexpr std::array<MessageRule, 32> kRules{{
    {Match::Contains, "device file", FailureKind::Device},
    {Match::Exact, "Cannot determine erase algorithm.", FailureKind::Device},
    {Match::Exact, "Cannot electrically erase this device.", FailureKind::Device},
    {Match::Exact, "Invalid erase algorithm.", FailureKind::Device},
    {Match::Prefix, "Unable to open file ", FailureKind::Input},
    {Match::Prefix, "Unable to write file ", FailureKind::Input},
    {Match::Exact, "File too long or invalid.", FailureKind::Input},
    {Match::Exact, "File name too long.", FailureKind::Input},
    {Match::Exact, "File already exists. Overwrite?", FailureKind::Input},
    {Match::Prefix, "File checksum error at ", FailureKind::Input},
    {Match::Prefix, "Line ", FailureKind::Input},
    {Match::Prefix, "Invalid record at line ", FailureKind::Input},
    {Match::Prefix, "Duplicate address at ", FailureKind::Input},
    {Match::Prefix, "Bad address at ", FailureKind::Input},
    {Match::Prefix, "Unknown record type.", FailureKind::Input},
    {Match::Prefix, "The memory image holds no data", FailureKind::Input},
    // The serial-number counter lives in the settings file.
    {Match::Contains, "serial number counter in ", FailureKind::Input},
    {Match::Prefix, "Unable to save the next serial number in ", FailureKind::Input},
    {Match::Contains, " programming error", FailureKind::Operation},
    {Match::Contains, " verify error at ", FailureKind::Operation},
    {Match::Contains, " not blank at ", FailureKind::Operation},
    {Match::Prefix, "Device not blank.", FailureKind::Operation},
    {Match::Exact, "Erase failed.", FailureKind::Operation},
    {Match::Exact, "Target Device does not match selected device.", FailureKind::Operation},
    {Match::Exact, "Target device does not match selected device.", FailureKind::Operation},
    // A chip that does not answer with an ID, or answers with one no description has.
    {Match::Exact, "Cannot read target Device ID.", FailureKind::Operation},
    {Match::Exact, "Cannot determine device.", FailureKind::Operation},
    {Match::Exact, "Operation cancelled.", FailureKind::Cancelled},
    {Match::Exact, "Command line parameter too long.", FailureKind::Usage},
    // Not fatal: start-up goes on with the next word.
    {Match::Exact, "Invalid option.", FailureKind::None},
    {Match::Exact, "Program another?", FailureKind::None},
    {Match::Prefix, "Are you SURE", FailureKind::None},
}};

bool Fits(const MessageRule& rule, std::string_view text) {
  switch (rule.match) {
    case Match::Exact:
      return text == rule.text;
    case Match::Prefix:
      return text.starts_with(rule.text);
    case Match::Contains:
      return text.find(rule.text) != std::string_view::npos;
  }
  return false;
}

}  // namespace

int ExitCodeFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return kExitSuccess;
    case FailureKind::Operation:
      return kExitOperation;
    case FailureKind::Programmer:
      return kExitProgrammer;
    case FailureKind::Input:
      return kExitInput;
    case FailureKind::Device:
      return kExitDevice;
    case FailureKind::Usage:
      return kExitUsage;
    case FailureKind::Cancelled:
      return kExitCancelled;
  }
  return kExitOperation;
}

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return "";
    case FailureKind::Operation:
      return "operation";
    case FailureKind::Programmer:
      return "programmer";
    case FailureKind::Input:
      return "input";
    case FailureKind::Device:
      return "device";
    case FailureKind::Usage:
      return "usage";
    case FailureKind::Cancelled:
      return "cancelled";
  }
  return "";
}

FailureKind FailureKindOfMessage(MessageKind kind, std::string_view text, bool answeredYes) {
  if (kind == MessageKind::Question && answeredYes) return FailureKind::None;
  for (const MessageRule& rule : kRules) {
    if (Fits(rule, text)) return rule.kind;
  }
  // Every other error comes from the links: the port library's and the system's texts, a busy
  // or vanished port, the programmer's own refusals.
  return kind == MessageKind::Error ? FailureKind::Programmer : FailureKind::None;
}

void NoteFailure(AppContext& ctx, FailureKind kind, const std::string& text, bool shown) {
  if (kind == FailureKind::None || ctx.failure.kind != FailureKind::None) return;
  ctx.failure = Failure{kind, text, shown};
}

const char* const kExitCodesHelp =
    "exit codes:\n"
    "  0    done\n"
    "  1    the operation failed on the chip: verify mismatch, not blank, programming or\n"
    "       erase error, wrong device ID\n"
    "  2    usage: the command line is wrong\n"
    "  3    programmer or port: not found, busy, silent, lost, bad acknowledge\n"
    "  4    file or input: unreadable or unwritable file, invalid HEX, no data records\n"
    "  5    device description: missing or malformed .qdf file, no regions\n"
    "  130  cancelled by the user (Ctrl+C)\n";

}  // namespace korvia

#include "app/messages.h"

#include <cstdarg>
#include <cstdio>

namespace korvia {

bool MessagesSuppressed(const AppContext& ctx) {
  return (ctx.run.BatchMode && ctx.run.QuietLevel >= 2) || ctx.run.UnattendedRun;
}

const char* MessageTitle(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "Information";
    case MessageKind::Error:
      return "Error";
    case MessageKind::Question:
      return "Confirm";
  }
  return "";
}

namespace {

bool Present(AppContext& ctx, MessageKind kind, const std::string& text) {
  bool yes = false;
  if (MessagesSuppressed(ctx)) {
    ctx.host.MessageSuppressed(kind, text);
  } else {
    ctx.host.PlaySound(kind);
    yes = ctx.host.ShowMessageBox(kind, text);
  }
  NoteFailure(ctx, FailureKindOfMessage(kind, text, yes), text, true);
  return yes;
}

void Beep(AppContext& ctx, MessageKind kind) {
  if (!MessagesSuppressed(ctx)) ctx.host.PlaySound(kind);
}

}  // namespace

void ShowInfo(AppContext& ctx, const std::string& text) {
  Present(ctx, MessageKind::Info, text);
}
void ShowError(AppContext& ctx, const std::string& text) {
  Present(ctx, MessageKind::Error, text);
}
bool AskYesNo(AppContext& ctx, const std::string& text) {
  return Present(ctx, MessageKind::Question, text);
}
void InfoBeep(AppContext& ctx) {
  Beep(ctx, MessageKind::Info);
}
void ErrorBeep(AppContext& ctx) {
  Beep(ctx, MessageKind::Error);
}
void QuestionBeep(AppContext& ctx) {
  Beep(ctx, MessageKind::Question);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace korvia

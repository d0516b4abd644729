// The three message functions every part of the program talks to the user through, and their
// sounds. With -n and a quiet level of 2 or more nothing sounds and no box is shown; questions
// then answer No.
#pragma once

#include <string>

#include "app/app_context.h"

namespace korvia {

bool MessagesSuppressed(const AppContext& ctx);

// The title of each kind of message box: "Information", "Error", "Confirm".
const char* MessageTitle(MessageKind kind);

void ShowInfo(AppContext& ctx, const std::string& text);
void ShowError(AppContext& ctx, const std::string& text);
bool AskYesNo(AppContext& ctx, const std::string& text);
void InfoBeep(AppContext& ctx);
void ErrorBeep(AppContext& ctx);
void QuestionBeep(AppContext& ctx);

// printf-style formatting for the fixed message texts ("Unable to open file %s.").
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvia

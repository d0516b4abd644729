// The application's command line: -a -b -c -d -e -i -n -p -q -r -s -v -x and one HEX file name.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace korvia {

struct AppContext;

inline constexpr std::size_t kMaxCommandLineWord = 250;

// Applies the words after the program name to the context, left to right. False after a fatal
// error (a word over 250 characters): the exit code is 1 and the settings are not saved.
bool ParseCommandLine(AppContext& ctx, std::span<const std::string> words);

// The text to print instead of starting when a word is "--help" or "--version" (whole words,
// not options of the letters above); nullopt for a normal start.
std::optional<std::string> HelpOrVersionText(std::span<const std::string> words);

}  // namespace korvia

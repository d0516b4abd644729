// Feeds arbitrary words to the application's command-line parser. Words are separated by NUL
// bytes in the input, as the kernel hands them to a program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/command_line.h"
#include "tests/support/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  korvia::testing::QuietHost host;
  korvia::AppContext ctx(host);
  const bool ok = korvia::ParseCommandLine(ctx, words);
  // A fatal word is the only way to fail, and it always sets exit code 1.
  if (ok == (ctx.run.exitCode == 1)) __builtin_trap();
  return 0;
}

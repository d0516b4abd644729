// The manual pages against the programs: every option the command line takes is documented, the
// generated pages carry each program's --help, and groff reads them without a warning.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/command_line.h"
#include "tests/support/paths.h"
#include "tests/support/run_process.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ManPage(const std::string& name) {
  return ReadFile(testing::BinDir() + "/../man/" + name);
}

TEST(ManPages, KorviaDocumentsEveryOptionItsCommandLineTakes) {
  const std::string page = ManPage("korvia.1");
  ASSERT_FALSE(page.empty());
  int accepted = 0;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    testing::ScriptedHost host;
    AppContext ctx(host);
    const std::vector<std::string> words = {std::string("-") + letter};
    ParseCommandLine(ctx, words);
    const bool invalid = !host.messages.empty() && host.messages[0].text == "Invalid option.";
    if (invalid) continue;
    ++accepted;
    // A bold option line (.B, .BI, .BR) names it: "\-x" followed by no further letter.
    const std::regex named(std::string(R"(^\.B[IR]? .*\\-)") + letter + "([^a-z]|$)");
    bool documented = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) documented |= std::regex_search(line, named);
    EXPECT_TRUE(documented) << "korvia.1 does not document -" << letter;
  }
  EXPECT_GE(accepted, 10);
}

// The pages made from --help hold that help word for word (escaped for roff).
TEST(ManPages, GeneratedPagesCarryTheProgramsHelp) {
  struct Case {
    const char* page;
    const char* program;
  };
  const Case cases[] = {
      {"korvia-cli.1", "korvia-cli"},
      {"korvia-sim.1", "korvia-sim"},
      {"korvia-installer.8", "korvia-installer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const testing::ProcessResult help =
        testing::RunProcess({testing::BinPath(c.program), "--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string page = ManPage(c.page);
    // Every line of the help is in the page once the roff escapes are taken out again.
    std::string plain = page;
    for (std::size_t at = 0; (at = plain.find("\\e", at)) != std::string::npos;)
      plain.replace(at, 2, "\\");
    for (std::size_t at = 0; (at = plain.find("\\&", at)) != std::string::npos;) plain.erase(at, 2);
    std::istringstream lines(help.out + help.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      EXPECT_NE(plain.find(line), std::string::npos) << line;
    }
  }
}

TEST(ManPages, GroffReadsEveryPageWithoutAWarning) {
  for (const char* name : {"korvia.1", "korvia-cli.1", "korvia-sim.1", "korvia-installer.8"}) {
    const testing::ProcessResult run = testing::RunProcess(
        {"/usr/bin/groff", "-man", "-ww", "-z", testing::BinDir() + "/../man/" + name});
    EXPECT_EQ(run.exitCode, 0) << name;
    EXPECT_EQ(run.err, "") << name;
  }
}

}  // namespace
}  // namespace korvia

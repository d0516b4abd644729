// korvia-cli on a parallel-port programmer: the simulated-chip port-I/O library loaded through
// KORVIA_PORTIO on LPT1, with the chip KORVIA_SIM_TARGET names (or none).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

constexpr int kLimitMs = 60000;

struct CliRun {
  int exitCode;
  nlohmann::json json;
  std::string err;
};

class ParallelVerbsTest : public ::testing::Test {
 protected:
  // Runs korvia-cli on LPT1 with the chip `target` ("" for none).
  CliRun Cli(std::vector<std::string> words, const std::string& target) {
    words.insert(words.begin(), BinPath("korvia-cli"));
    words.insert(words.end(), {"--port", "LPT1", "--json"});
    const ProcessResult result = RunProcess(
        words, {"KORVIA_PORTIO=libkorvia-portio-sim.so", "KORVIA_SIM_TARGET=" + target}, kLimitMs);
    EXPECT_FALSE(result.killed) << result.err;
    auto json = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << result.out << result.err;
    return {result.exitCode, json, result.err};
  }
  static std::vector<std::string> Messages(const nlohmann::json& json) {
    std::vector<std::string> texts;
    for (const auto& message : json.at("messages")) {
      texts.push_back(message.at("kind").get<std::string>() + ": " +
                      message.at("text").get<std::string>());
    }
    return texts;
  }

  TempDir dir;
};

TEST_F(ParallelVerbsTest, DetectWithNoChipOnTheLinesCannotReadTheId) {
  const CliRun run = Cli({"detect", "--yes"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.json.at("found"), nullptr);
  EXPECT_EQ(run.json.at("id"), nullptr);
  EXPECT_EQ(run.json.at("device"), "PIC16F84A");  // the device selected before stays
  EXPECT_EQ(Messages(run.json),
            (std::vector<std::string>{"Confirm: May result in erasure or lock-out of target "
                                      "device.\nCaution advised.  Continue?",
                                      "Error: Cannot read target Device ID."}));
}

TEST_F(ParallelVerbsTest, DetectAsksFirstAndDoesNothingWithoutYes) {
  const CliRun run = Cli({"detect"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("detection needs --yes"), std::string::npos) << run.err;
  EXPECT_EQ(Messages(run.json).size(), 1u);
}

}  // namespace
}  // namespace korvia::testing

#include "app/program_options.h"

#include <gtest/gtest.h>

#include <set>

namespace korvia {
namespace {

TEST(ProgramOptions, TableMatchesTheFieldDefaults) {
  const ProgramOptions startup;
  std::set<std::string_view> keys;
  for (const OptionInfo& info : AllOptions()) {
    EXPECT_EQ(startup.*info.field, info.startupDefault) << info.key;
    EXPECT_TRUE(keys.insert(info.key).second) << "duplicate key " << info.key;
    for (const OptionInfo& other : AllOptions()) {
      if (&other != &info) {
        EXPECT_NE(info.field, other.field) << info.key << " " << other.key;
      }
    }
  }
  EXPECT_EQ(AllOptions().size(), 40u);
}

TEST(ProgramOptions, SetToDefaultsDiffersFromAFirstStartOnlyInBlankCheck) {
  const ProgramOptions reset = ResetOptionDefaults();
  ProgramOptions startup;
  EXPECT_TRUE(reset.BlankCheck);
  EXPECT_FALSE(startup.BlankCheck);
  startup.BlankCheck = true;
  EXPECT_EQ(reset, startup);
}

TEST(ProgramOptions, OnlyGoAfterProgrammingIsHidden) {
  for (const OptionInfo& info : AllOptions()) {
    EXPECT_EQ(info.visible, info.key != "GoAfterProgramming") << info.key;
  }
}

}  // namespace
}  // namespace korvia

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/counters.h"
#include "engine/protocol/volts.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

TEST(Counters, CountAndStayWithinTheirRange) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  AddTry(ctx);
  AddTry(ctx);
  AddSuccess(ctx);
  EXPECT_EQ(ctx.counts.tries, 2);
  EXPECT_EQ(ctx.counts.successes, 1);
  ctx.counts.tries = 9999;
  AddTry(ctx);
  EXPECT_EQ(ctx.counts.tries, 9999);
  ZeroButtonClick(ctx);
  EXPECT_EQ(ctx.counts.tries, 0);
  EXPECT_EQ(ctx.counts.successes, 0);
  EXPECT_EQ(ClampCounter(-20000), -9999);
  EXPECT_EQ(ClampCounter(12), 12);
}

TEST(Volts, NominalLabels) {
  EXPECT_EQ(NominalVoltageTexts(194, 208).vdd, "Vdd = 5.033");
  EXPECT_EQ(NominalVoltageTexts(194, 208).vpp, "Vpp = 13.000");
  EXPECT_EQ(NominalVoltageTexts(255, 0).vdd, "Vdd = N/A");  // no division by zero
}

TEST(Volts, MeasuredFieldsByProgrammerType) {
  const int block = 208 | (128 << 8) | (129 << 16);
  const struct {
    int type;
    const char* vdd;
    const char* vpp;
  } cases[] = {
      {240, "NA", "NA"},
      {241, "NA", "13.000"},
      {242, "2.500  2.520", "13.000"},
  };
  for (const auto& c : cases) {
    const VoltageTexts texts = MeasuredVoltageTexts(c.type, block);
    EXPECT_EQ(texts.vdd, c.vdd) << c.type;
    EXPECT_EQ(texts.vpp, c.vpp) << c.type;
  }
}

}  // namespace
}  // namespace korvia

// The fault table reads each --sim-fault value into its switch, or refuses it.
#include "sim/fault_table.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run_failure.h"

namespace ombrel::test {
namespace {

sim::SimFaults Parsed(const std::string& spec) {
  sim::SimFaults faults;
  sim::ParseFault("--sim-fault=" + spec, spec, faults);
  return faults;
}

TEST(FaultTableTest, LineAndCellFaultsReadTheirValues) {
  EXPECT_EQ(Parsed("address=7").stuckAddressLines, (std::map<int, int>{{7, 0}}));
  EXPECT_EQ(Parsed("address=7:1").stuckAddressLines, (std::map<int, int>{{7, 1}}));
  EXPECT_EQ(Parsed("address-short=4:9").shortedAddressLines,
            (std::vector<std::pair<int, int>>{{4, 9}}));
  EXPECT_EQ(Parsed("data-short=7:0").shortedDataLines, (std::vector<std::pair<int, int>>{{7, 0}}));
  const sim::SimFaults cell = Parsed("cell=0x1f:3:1");
  EXPECT_EQ(cell.stuckCells, (std::map<std::pair<uint32_t, int>, int>{{{0x1F, 3}, 1}}));
  const sim::SimFaults up = Parsed("transition=abc:6:up");
  ASSERT_EQ(up.transitions.size(), 1u);
  EXPECT_EQ(up.transitions[0].address, 0xABCu);
  EXPECT_EQ(up.transitions[0].bit, 6);
  EXPECT_TRUE(up.transitions[0].up);
  EXPECT_FALSE(Parsed("transition=0:0:down").transitions[0].up);
  const sim::SimFaults coupling = Parsed("coupling=10:1:7fff:7");
  ASSERT_EQ(coupling.couplings.size(), 1u);
  EXPECT_EQ(coupling.couplings[0].aggressor, 0x10u);
  EXPECT_EQ(coupling.couplings[0].aggressorBit, 1);
  EXPECT_EQ(coupling.couplings[0].victim, 0x7FFFu);
  EXPECT_EQ(coupling.couplings[0].victimBit, 7);
  EXPECT_EQ(Parsed("coupling=5:1:5:2").couplings.size(), 1u);  // inside one word
  const sim::SimFaults forcing = Parsed("coupling-to=10:1:down:7fff:7:1");
  ASSERT_EQ(forcing.forcingCouplings.size(), 1u);
  EXPECT_EQ(forcing.forcingCouplings[0].aggressor, 0x10u);
  EXPECT_EQ(forcing.forcingCouplings[0].aggressorBit, 1);
  EXPECT_FALSE(forcing.forcingCouplings[0].up);
  EXPECT_EQ(forcing.forcingCouplings[0].victim, 0x7FFFu);
  EXPECT_EQ(forcing.forcingCouplings[0].victimBit, 7);
  EXPECT_EQ(forcing.forcingCouplings[0].level, 1);
  EXPECT_TRUE(Parsed("coupling-to=5:1:up:5:2:0").forcingCouplings[0].up);
  EXPECT_TRUE(Parsed("chain-noise").chainNoise);
}

TEST(FaultTableTest, MalformedValuesAreRefusedWithTheOption) {
  for (const char* spec : {"address=31",
                           "address=3:2",
                           "address=3:",
                           "address-short=4:4",
                           "address-short=4",
                           "address-short=4:31",
                           "data-short=2:8",
                           "data-short=1:2:3",
                           "cell=10:8:1",
                           "cell=10:1",
                           "cell=10:1:2",
                           "cell=g:1:1",
                           "transition=10:1:sideways",
                           "transition=10:1",
                           "coupling=1:0:1:0",
                           "coupling=1:0:2",
                           "coupling=1:0:2:8",
                           "coupling-to=1:0:up:1:0:1",
                           "coupling-to=1:0:up:2:3",
                           "coupling-to=1:0:rise:2:3:1",
                           "coupling-to=1:0:up:2:3:2",
                           "coupling-to=1:8:down:2:3:0",
                           "chain-noise=1"}) {
    SCOPED_TRACE(spec);
    try {
      Parsed(spec);
      ADD_FAILURE() << "accepted";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), kExitUsage);
      EXPECT_EQ(std::string(failure.what())
                    .find("bad simulator option --sim-fault=" + std::string(spec) + ": "),
                0u)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace ombrel::test

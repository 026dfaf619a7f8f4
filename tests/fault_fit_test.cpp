// Faults that name a word or a line the module does not have are refused.
#include "sim/fault_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/fault_table.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

std::string Outside(const std::string& spec, uint8_t pnpByte) {
  sim::SimFaults faults;
  sim::ParseFault("--sim-fault=" + spec, spec, faults);
  return sim::FaultOutsideModule(faults, pnpByte);
}

TEST(FaultFitTest, EveryWordAndLineOfTheModuleFitsAndNoneBeyond) {
  struct Case {
    const char* name;
    const char* spec;
    uint8_t pnp;
    const char* reason;
  } cases[] = {
      {"last word", "word=7fff:ff", 0x7c, ""},
      {"word past the end", "word=8000:ff", 0x7c,
       "address 8000 is outside the module: its words are 0-7fff (--sim-pnp=7c)"},
      {"top address line", "address=14:1", 0x7c, ""},
      {"address line past the top", "address=15", 0x7c,
       "address line 15 is outside the module: its address lines are 0-14 (--sim-pnp=7c)"},
      {"cell past the end", "cell=9000:0:1", 0x7c,
       "address 9000 is outside the module: its words are 0-7fff (--sim-pnp=7c)"},
      {"cell bit past a 4-bit word", "cell=0:4:1", 0x3b,
       "data line 4 is outside the module: its data lines are 0-3 (--sim-pnp=3b)"},
      {"stuck bit of a 4-bit word", "bit=3:1", 0x3b, ""},
      {"address short to a missing line", "address-short=2:8", 0x44,
       "address line 8 is outside the module: its address lines are 0-7 (--sim-pnp=44)"},
      {"data short on a 2-bit word", "data-short=0:2", 0x42,
       "data line 2 is outside the module: its data lines are 0-1 (--sim-pnp=42)"},
      {"one-word module", "address=0", 0x04, "the module has no address lines (--sim-pnp=04)"},
      {"word of a one-word module", "word=0:5a", 0x04, ""},
      {"module without data lines", "bit=0:1", 0x78, "the module has no data lines (--sim-pnp=78)"},
      {"16-bit words hold 8 in the model", "transition=0:7:up", 0x7d, ""},
      {"coupling victim past the end", "coupling=0:0:100:1", 0x44,
       "address 100 is outside the module: its words are 0-ff (--sim-pnp=44)"},
      {"coupling victim bit", "coupling=0:0:1:4", 0x3b,
       "data line 4 is outside the module: its data lines are 0-3 (--sim-pnp=3b)"},
      {"forced victim past the end", "coupling-to=0:0:up:100:1:0", 0x44,
       "address 100 is outside the module: its words are 0-ff (--sim-pnp=44)"},
      {"forcing aggressor bit", "coupling-to=0:4:down:1:0:1", 0x3b,
       "data line 4 is outside the module: its data lines are 0-3 (--sim-pnp=3b)"},
      {"31 address bits", "word=7fffffff:1", 0xfc, ""},
      {"no place in the module", "chain=-3", 0x04, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outside(c.spec, c.pnp), c.reason);
  }
}

// Whole runs: refused before any access, whichever order the options come in.
TEST(FaultFitTest, ARunRefusesAFaultOutsideItsModule) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* err;
  } cases[] = {
      {"word",
       {"--sim-fault=word=8000:ff", "-r", "0"},
       "ombrel: bad simulator option --sim-fault=word=8000:ff: address 8000 is outside the "
       "module: its words are 0-7fff (--sim-pnp=7c)\n"},
      {"address line",
       {"--sim-fault=address=15", "-t"},
       "ombrel: bad simulator option --sim-fault=address=15: address line 15 is outside the "
       "module: its address lines are 0-14 (--sim-pnp=7c)\n"},
      {"cell, the module named after it",
       {"--sim-fault=cell=9000:0:1", "--sim-pnp=7c", "-d"},
       "ombrel: bad simulator option --sim-fault=cell=9000:0:1: address 9000 is outside the "
       "module: its words are 0-7fff (--sim-pnp=7c)\n"},
      {"a smaller module named after it",
       {"--sim-fault=address=8:1", "--sim-pnp=44", "-v"},
       "ombrel: bad simulator option --sim-fault=address=8:1: address line 8 is outside the "
       "module: its address lines are 0-7 (--sim-pnp=44)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--sim-sram=none", "--sim-log=" + folder.File("port.log")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(FileExists(folder.File("port.log")) &&
                 !ReadWholeFile(folder.File("port.log")).empty());
  }
}

}  // namespace
}  // namespace ombrel::test

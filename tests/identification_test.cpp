// Identification: the exchange on the wire, the PnP byte and the geometry.
#include "link/identification.h"

#include <gtest/gtest.h>

#include "link/module_geometry.h"
#include "scripted_port.h"

namespace ombrel::test {
namespace {

class IdentificationTest : public testing::Test, public ScriptedPortTest {};

// Sample i is taken after cycle i + 1 (cycle 0 is the clock before the request).
std::vector<int> SamplesForPnp(uint8_t pnp) {
  std::vector<int> dataIn = {0};
  for (int i = 0; i < 8; ++i) dataIn.push_back((pnp >> i) & 1);
  return dataIn;
}

TEST_F(IdentificationTest, NineCyclesEightSamplesAndNineteenWrites) {
  port->data = 0xFB;
  port->dataInAfterCycle = SamplesForPnp(0x7C);
  link::IdentifyModule(0, kBase);
  const std::vector<uint8_t> clocks = {0x0B, 0x6B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
  EXPECT_EQ(port->Writes(), CyclesThenRestore(clocks, 0x0B));
  EXPECT_EQ(port->Writes().size(), 19u);
  // One data read first; every cycle two status reads, plus a sample after
  // each cycle from the request on.
  EXPECT_EQ(port->accesses.front(), (PortAccess{'R', kBase, 0xFB}));
  EXPECT_EQ(port->statusReads, 9 * 2 + 8);
  EXPECT_EQ(link::moduleGeometry.dataWidth, 8);
  EXPECT_EQ(link::moduleGeometry.addressWidth, 15);
}

TEST_F(IdentificationTest, WorkedExampleSamplesGive8C) {
  // Samples 0, 0, 1, 1, 0, 0, 0, 1 in the order received.
  port->dataInAfterCycle = {0, 0, 0, 1, 1, 0, 0, 0, 1};
  testing::internal::CaptureStdout();
  link::IdentifyModule(1, kBase);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report,
            "An Ombrel interface module has been found connected to the parallel port.\n\n"
            "The PnP byte suggests these characteristics for the memory:\n"
            "   Data bit width = 8  Address bit width = 17\n\n"
            "So, the memory size is 128k, and\n"
            "   the memory address range is from 0-1ffff (hex)\n\n");
  EXPECT_EQ(link::moduleGeometry.wordCount, 131072);
  EXPECT_EQ(link::moduleGeometry.lastAddress, 0x1FFFF);
}

TEST_F(IdentificationTest, SilentReportPrintsNothing) {
  port->dataInAfterCycle = SamplesForPnp(0x8C);
  testing::internal::CaptureStdout();
  link::IdentifyModule(0, kBase);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(link::moduleGeometry.addressWidth, 17);
}

TEST(GeometryTest, FromPnpByte) {
  struct Case {
    uint8_t pnp;
    int32_t dataWidth, addressWidth;
    int64_t wordCount;
    int32_t lastAddress;
  } cases[] = {
      {0x00, 0, 0, 1, 0},
      {0x01, 1, 0, 1, 0},
      {0x4A, 2, 9, 512, 0x1FF},
      {0x53, 4, 10, 1024, 0x3FF},
      {0x7C, 8, 15, 32768, 0x7FFF},
      {0x8D, 16, 17, 131072, 0x1FFFF},
      {0xF6, 32, 30, 1 << 30, 0x3FFFFFFF},
      {0xFF, 64, 31, int64_t{1} << 31, 0x7FFFFFFF},
      {0xF8, 0, 31, int64_t{1} << 31, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.pnp});
    const link::ModuleGeometry g = link::GeometryFromPnp(c.pnp);
    EXPECT_EQ(g.dataWidth, c.dataWidth);
    EXPECT_EQ(g.addressWidth, c.addressWidth);
    EXPECT_EQ(g.wordCount, c.wordCount);
    EXPECT_EQ(g.lastAddress, c.lastAddress);
  }
}

TEST(GeometryReportTest, SizeLineAtTheExtremes) {
  struct Case {
    uint8_t pnp;
    const char* sizeLine;
    const char* rangeLine;
  } cases[] = {
      {0x00, "So, the memory size is 0k, and\n", "from 0-0 (hex)"},
      {0x4C, "So, the memory size is 0k, and\n", "from 0-1ff (hex)"},
      {0xF4, "So, the memory size is 1048576k, and\n", "from 0-3fffffff (hex)"},
      {0xFC, "So, the memory size is 2097152k, and\n", "from 0-7fffffff (hex)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.pnp});
    link::moduleGeometry = link::GeometryFromPnp(c.pnp);
    testing::internal::CaptureStdout();
    link::PrintGeometryReport();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find(c.sizeLine), std::string::npos) << report;
    EXPECT_NE(report.find(c.rangeLine), std::string::npos) << report;
  }
  link::moduleGeometry = {};
}

}  // namespace
}  // namespace ombrel::test

// Which FTDI adapter a request takes, and what it says when none or several fit.
#include "port/ftdi/adapter_choice.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "scripted_port.h"

namespace ombrel::test {
namespace {

using port::PortRequest;
using port::ftdi::ChipKind;
using port::ftdi::FoundAdapter;

PortRequest Request(const std::string& serial, int channel) {
  PortRequest request;
  request.kind = PortRequest::Kind::kFtdi;
  request.serial = serial;
  request.channel = channel;
  return request;
}

PortRequest AtLocation(const std::string& location, int channel) {
  return Request("@" + location, channel);
}

const FoundAdapter kFt232h{ChipKind::kFt232h, "FT6ZQ1AB", "USB 1-2", 1, 5};
const FoundAdapter kFt2232h{ChipKind::kFt2232h, "FT4XK9QL", "USB 1-3.1", 1, 7};
const FoundAdapter kUnreadable{ChipKind::kFt232r, "", "USB 2-1", 2, 3};

TEST(AdapterChoiceTest, RequestsThatFitOneAdapter) {
  struct Case {
    const char* name;
    std::vector<FoundAdapter> found;
    PortRequest request;
    size_t index;
    int channel;
    std::string adapterName;
  } cases[] = {
      {"the one plugged in", {kFt232h}, Request("", -1), 0, 0, "FT232H FT6ZQ1AB (USB 1-2)"},
      {"by serial among two",
       {kFt232h, kFt2232h},
       Request("FT4XK9QL", -1),
       1,
       0,
       "FT2232H FT4XK9QL channel A (USB 1-3.1)"},
      {"channel B by serial",
       {kFt232h, kFt2232h},
       Request("FT4XK9QL", 1),
       1,
       1,
       "FT2232H FT4XK9QL channel B (USB 1-3.1)"},
      {"channel B of the one plugged in",
       {kFt2232h},
       Request("", 1),
       0,
       1,
       "FT2232H FT4XK9QL channel B (USB 1-3.1)"},
      {"channel A of a one-channel chip",
       {kFt232h},
       Request("FT6ZQ1AB", 0),
       0,
       0,
       "FT232H FT6ZQ1AB (USB 1-2)"},
      {"one whose serial cannot be read", {kUnreadable}, Request("", -1), 0, 0, "FT232R (USB 2-1)"},
      {"one without a serial by its USB path",
       {kFt232h, kUnreadable},
       AtLocation("2-1", -1),
       1,
       0,
       "FT232R (USB 2-1)"},
      {"channel B by its USB path",
       {kFt232h, kFt2232h},
       AtLocation("1-3.1", 1),
       1,
       1,
       "FT2232H FT4XK9QL channel B (USB 1-3.1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const port::ftdi::ChosenAdapter chosen = port::ftdi::ChooseAdapter(c.found, c.request);
    EXPECT_EQ(chosen.index, c.index);
    EXPECT_EQ(chosen.channel, c.channel);
    EXPECT_EQ(port::ftdi::NameOf(c.found[chosen.index], chosen.channel), c.adapterName);
  }
}

TEST(AdapterChoiceTest, RefusalsListWhatIsPluggedIn) {
  struct Case {
    const char* name;
    std::vector<FoundAdapter> found;
    PortRequest request;
    int status;
    std::string message;
  } cases[] = {
      {"none",
       {},
       Request("", -1),
       kExitFailure,
       "no FTDI adapter is plugged in: looked on USB for FT232H (0403:6014), FT2232H "
       "(0403:6010) and FT232R (0403:6001); lsusb lists what is there; "
       "/usr/share/doc/ombrel/docs/real-ports.md, Choosing an adapter, says which chip to buy "
       "and how to wire it"},
      {"none, with a serial asked for",
       {},
       Request("ABC123", -1),
       kExitFailure,
       "no FTDI adapter with serial number ABC123 is plugged in, nor any other: looked on USB "
       "for FT232H (0403:6014), FT2232H (0403:6010) and FT232R (0403:6001); lsusb lists what is "
       "there; /usr/share/doc/ombrel/docs/real-ports.md, Choosing an adapter, says which chip to "
       "buy and how to wire it"},
      {"several",
       {kFt232h, kFt2232h, kUnreadable},
       Request("", -1),
       kExitUsage,
       "3 FTDI adapters are plugged in: FT232H FT6ZQ1AB (USB 1-2, bus 1 device 5), FT2232H "
       "FT4XK9QL (USB 1-3.1, bus 1 device 7), FT232R with an unreadable serial number (USB 2-1, "
       "bus 2 device 3); name one with --port=ftdi:SERIAL, or one without a serial number by its "
       "USB path, as --port=ftdi:@2-1"},
      {"several, from a driver that gives no device numbers",
       {{ChipKind::kFt232h, "FT6ZQ1AB", "USB 1-1", 0, 0},
        {ChipKind::kFt2232h, "FT4XK9QL", "USB 1-2", 0, 0}},
       Request("", -1),
       kExitUsage,
       "2 FTDI adapters are plugged in: FT232H FT6ZQ1AB (USB 1-1), FT2232H FT4XK9QL (USB 1-2); "
       "name one with --port=ftdi:SERIAL"},
      {"no such serial",
       {kFt232h},
       Request("A50285BI", -1),
       kExitFailure,
       "no FTDI adapter with serial number A50285BI is plugged in; plugged in: FT232H FT6ZQ1AB "
       "(USB 1-2, bus 1 device 5)"},
      {"no such serial, and one that cannot be read",
       {kFt232h, kUnreadable},
       Request("A50285BI", -1),
       kExitFailure,
       "no FTDI adapter with serial number A50285BI is plugged in; plugged in: FT232H FT6ZQ1AB "
       "(USB 1-2, bus 1 device 5), FT232R with an unreadable serial number (USB 2-1, bus 2 device "
       "3); a serial number is unreadable where the user may not open the adapter: the udev rule "
       "/usr/lib/udev/rules.d/60-ombrel-ftdi.rules and the group plugdev give access"},
      {"nothing at that USB path",
       {kFt232h},
       AtLocation("1-4", -1),
       kExitFailure,
       "no FTDI adapter is plugged in at USB 1-4; plugged in: FT232H FT6ZQ1AB (USB 1-2, bus 1 "
       "device 5)"},
      {"channel B of a one-channel chip",
       {kFt232h},
       Request("", 1),
       kExitUsage,
       "FT232H FT6ZQ1AB (USB 1-2, bus 1 device 5) has one channel, A; name the adapter without "
       "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      port::ftdi::ChooseAdapter(c.found, c.request);
      ADD_FAILURE() << "chose one";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), c.status);
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
}

TEST(AdapterChoiceTest, RefusedAccessNamesTheUdevRuleAndTheGroup) {
  EXPECT_EQ(port::ftdi::AccessRefused("FT232H FT6ZQ1AB (USB 1-2)", "/dev/bus/usb/001/005", EACCES),
            "cannot open FT232H FT6ZQ1AB (USB 1-2) (/dev/bus/usb/001/005): Permission denied; "
            "the udev rule /usr/lib/udev/rules.d/60-ombrel-ftdi.rules of the ombrel package gives "
            "the user at the desk and the group plugdev access: install the package, join the "
            "group with 'sudo usermod -aG plugdev \"$USER\"' and log in again, then unplug the "
            "adapter and plug it in again");
}

// A program that links no driver library says so; one that does opens
// through it.
TEST(AdapterOpenerTest, OpensThroughTheInstalledDriverLibraryOnly) {
  const PortRequest request = Request("FT6ZQ1AB", -1);
  try {
    port::ftdi::OpenFtdiAdapter(request);
    ADD_FAILURE() << "opened without a driver library";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), kExitFailure);
    EXPECT_EQ(std::string(failure.what()),
              "this build of ombrel cannot drive FTDI adapters: it was built without a driver "
              "library for them");
  }
  static std::string askedFor;
  port::ftdi::InstallAdapterOpener([](const PortRequest& asked) {
    askedFor = asked.serial;
    return std::unique_ptr<port::PortBackend>(std::make_unique<ScriptedPort>());
  });
  EXPECT_NE(port::ftdi::OpenFtdiAdapter(request), nullptr);
  EXPECT_EQ(askedFor, "FT6ZQ1AB");
  port::ftdi::InstallAdapterOpener(nullptr);
}

}  // namespace
}  // namespace ombrel::test

// The probes' pure parts as tables, and the probes of this machine (or of
// Wine) by their form.
#include "telemetry/machine_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace VodoZorezire {
namespace {

TEST(ProcessorBrand, CutAtTheAtSignAndTrimmed) {
  const struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz", "Intel(R) Core(TM) i5-4590 CPU"},
      {"       Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "Intel(R) Xeon(R) CPU E5-2680 v4"},
      {"AMD Ryzen 7 5800X 8-Core Processor             ", "AMD Ryzen 7 5800X 8-Core Processor"},
      {"a@b@c", "a"},
      {"   @ 2.0GHz", "Unknown"},
      {"", "Unknown"},
  };
  // Text is cut at the first '@' ("a@b@c" gives "a") and trimmed at both ends; nothing left after
  // trimming gives "Unknown".
  for (const auto& c : cases) EXPECT_EQ(ProcessorBrandText(c.raw), c.text) << c.raw;
}

TEST(OsName, FromVersionProductTypeAndArchitecture) {
  // The constants name the platform, product type and architecture values the table passes in.
  constexpr unsigned kNt = 2, k9x = 1, kWorkstation = 1, kServer = 3, kX64 = 9, kX86 = 0;
  const struct {
    unsigned major, minor, platformId, productType, architecture;
    bool serverR2;
    const char* name;
  } cases[] = {
      {4, 0, kNt, kWorkstation, kX86, false, "Windows NT 4.0"},
      {4, 0, k9x, 0, kX86, false, "Windows 95"},
      {4, 10, k9x, 0, kX86, false, "Windows 98"},
      {4, 90, k9x, 0, kX86, false, "Windows Me"},
      {5, 0, kNt, kWorkstation, kX86, false, "Windows 2000"},
      {5, 1, kNt, kWorkstation, kX86, false, "Windows XP"},
      {5, 2, kNt, kWorkstation, kX64, false, "Windows XP Professional x64 Edition"},
      {5, 2, kNt, kServer, kX64, true, "Windows Server 2003 R2"},
      {5, 2, kNt, kWorkstation, kX86, true, "Windows Server 2003 R2"},
      {5, 2, kNt, kServer, kX86, false, "Windows Server 2003"},
      {6, 0, kNt, kWorkstation, kX64, false, "Windows Vista"},
      {6, 0, kNt, kServer, kX64, false, "Windows Server 2008"},
      {6, 1, kNt, kWorkstation, kX64, false, "Windows 7"},
      {6, 1, kNt, kServer, kX64, false, "Windows Server 2008 R2"},
      {6, 2, kNt, kServer, kX64, false, "Windows 8"},
      {6, 3, kNt, kWorkstation, kX64, false, "Windows 8.1"},
      {10, 0, kNt, kWorkstation, kX64, false, "Windows 10"},
      {10, 0, kNt, kServer, kX64, false, "Windows 10"},
      {6, 4, kNt, kWorkstation, kX64, false, "unknown OperatingSystem."},
      {11, 0, kNt, kWorkstation, kX64, false, "unknown OperatingSystem."},
      {0, 0, kNt, kWorkstation, kX64, false, "unknown OperatingSystem."},
  };
  // The table shows that serverR2 gives "Windows Server 2003 R2" for 5.2 whatever the product
  // type, that 10.0 is "Windows 10" for servers too, and that versions absent from the table, like
  // 6.4, 11.0 and 0.0, fall back to the unknown text.
  for (const auto& c : cases) {
    platform::OsVersion os;
    os.known = true;
    os.major = c.major;
    os.minor = c.minor;
    os.platformId = c.platformId;
    os.productType = c.productType;
    os.architecture = c.architecture;
    os.serverR2 = c.serverR2;
    EXPECT_EQ(OsNameFor(os), c.name) << c.major << "." << c.minor << " type " << c.productType;
  }
  // known is left false here, so a version of 10 still gives the unknown text: known gates the
  // whole lookup.
  platform::OsVersion unanswered;
  unanswered.major = 10;
  EXPECT_EQ(OsNameFor(unanswered), "unknown OperatingSystem.");
  // A known system with a name returns that name as it is, whatever its version numbers.
  platform::OsVersion posix;
  posix.known = true;
  posix.systemName = "Linux";
  posix.major = 6;
  EXPECT_EQ(OsNameFor(posix), "Linux");
}

TEST(NetbiosAddress, SixLowerCaseBytesWithColons) {
  EXPECT_EQ(FormatNetbiosAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(FormatNetbiosAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "ff:ff:ff:ff:ff:ff");
  // This machine may give an empty text when it reports no adapter address.
  const std::string mine = GetNetbiosMacText();
  EXPECT_TRUE(mine.empty() || std::regex_match(mine, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mine;
}

#ifdef _WIN32
// A video service of our own in the registry of the test prefix, written
// with the system's own reg tool; Wine has no display service of its own.
class VideoService : public ::testing::Test {
 protected:
  static constexpr const char* kService = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\TarvoTestVideo";
  static constexpr const char* kDevices = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\TARVOTESTVIDEO";

  // Both keys are removed with /f after each test, so the next run starts without them.
  void TearDown() override {
    Reg(std::string("delete ") + kService + " /f");
    Reg(std::string("delete ") + kDevices + " /f");
  }
  // Output is discarded and the exit code ignored, so deleting a key that is not there does not
  // fail the test.
  static void Reg(const std::string& arguments) { std::system(("reg " + arguments + " >NUL 2>&1").c_str()); }
  static void Set(const std::string& key, const std::string& name, const std::string& value,
                  const char* type = "REG_SZ") {
    // The value is quoted so spaces survive; backslash-quote pairs in it reach reg as literal
    // quotes, as the check on "Pro" expects.
    Reg("add " + key + " /v " + name + " /t " + type + " /d \"" + value + "\" /f");
  }
};

TEST_F(VideoService, DevicesOfTheFirstVideoServiceNameTheAdapterTheLastOneWinning) {
  // A real display service would be found instead of the test's own, so the test only runs without
  // one.
  if (!platform::VideoAdapterName().empty()) GTEST_SKIP() << "this system has a display service of its own";
  Set(kService, "Group", "video");
  // Count and the numbered values list the service's two device instances.
  Set(std::string(kService) + "\\Enum", "Count", "2", "REG_DWORD");
  Set(std::string(kService) + "\\Enum", "0", "ROOT\\TARVOTESTVIDEO\\0000");
  Set(std::string(kService) + "\\Enum", "1", "ROOT\\TARVOTESTVIDEO\\0001");
  Set(std::string(kDevices) + "\\0000", "FriendlyName", "First Adapter");
  // The second device has only DeviceDesc, yet it names the adapter: the last device listed wins.
  Set(std::string(kDevices) + "\\0001", "DeviceDesc", "Second \\\"Pro\\\" Adapter");
  std::string name = "untouched";
  // The out parameter starts as "untouched" to show the call overwrote it.
  GetVideoAdapterName(name);
  EXPECT_EQ(name, "Second \"Pro\" Adapter");

  // Once the second device also has a FriendlyName, that name is taken over its DeviceDesc.
  Set(std::string(kDevices) + "\\0001", "FriendlyName", "Second Friendly");
  EXPECT_EQ(platform::VideoAdapterName(), "Second Friendly");
}
#endif

}  // namespace
}  // namespace VodoZorezire

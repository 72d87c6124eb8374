// The driver service and the registry as Initialize prepares them, through the stand-in service
// manager and registry under a system root of the test's own.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/services.h"
#include "win32/version.h"

namespace nfapi_test {
namespace {

// Keys under HKEY_LOCAL_MACHINE that the tests seed and inspect: the driver's service, the group
// order list whose PNP_TDI value holds tags, and the IPv6 and IPv4 stack parameters.
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\kestrix";
constexpr char kGroupOrderKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";
constexpr char kTcpip6Key[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters";
constexpr char kTcpipKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// Creates the key when missing, then writes one value; false if either step fails. The key is
// closed after the write whether or not it succeeded.
bool SetValue(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY opened = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExA(opened, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return ok;
}
// A DWORD is stored as its four raw bytes, which Word reads back by size.
bool SetWord(const std::string& key, const char* name, DWORD value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}
// Creates an empty key, for instance a vendor's service key or Tcpip6 without DisabledComponents;
// a failed create leaves opened null, so nothing is closed.
void MakeKey(const std::string& key) {
  HKEY opened = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr);
  if (opened) RegCloseKey(opened);
}

// Two queries: the first, without a buffer, learns the size; the second fills a buffer of that
// size, trimmed to the size it reports. A REG_SZ value keeps its terminating NUL, which is why
// expected strings append '\0'. Missing key or value gives nullopt.
std::optional<std::string> Value(const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD size = 0, type = 0;
  std::optional<std::string> value;
  if (RegQueryValueExA(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS)
      value = data.substr(0, size);
  }
  RegCloseKey(opened);
  return value;
}
// Anything not exactly four bytes gives nullopt, so a missing value and one of another size
// compare alike.
std::optional<DWORD> Word(const std::string& key, const char* name) {
  auto value = Value(key, name);
  if (!value || value->size() != 4) return std::nullopt;
  DWORD word;
  std::memcpy(&word, value->data(), 4);
  return word;
}
// Decodes PNP_TDI into DWORDs, count first; trailing bytes short of a whole word are dropped, and
// a missing value gives an empty vector.
std::vector<DWORD> GroupOrder() {
  std::string value = Value(kGroupOrderKey, "PNP_TDI").value_or("");
  std::vector<DWORD> words(value.size() / 4);
  std::memcpy(words.data(), value.data(), words.size() * 4);
  return words;
}
// Writes the words back as REG_BINARY, so the caller supplies the count: {2, 5, 9} is two tags, 5
// and 9.
void SetGroupOrder(const std::vector<DWORD>& words) {
  SetValue(kGroupOrderKey, "PNP_TDI", REG_BINARY, words.data(), static_cast<DWORD>(words.size() * 4));
}

// What the service manager knows of the service: none, stopped or running.
std::optional<DWORD> ServiceState() {
  // nullopt both when the service manager cannot be opened and when no service of that name
  // exists.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return std::nullopt;
  std::optional<DWORD> state;
  if (SC_HANDLE service = OpenServiceA(manager, "kestrix", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return state;
}

// Each test gets its own system root and handler. TearDown shuts the client down, restores options
// (1, 0) and the reported Windows version so later tests start from defaults.
class DriverService : public ::testing::Test {
 protected:
  void TearDown() override {
    nfapi::Shutdown();
    nfapi::SetOptions(1, 0);
    win32test::ResetWindowsVersion();
  }
  kestrixd_test::TempSystemRoot root;
  RecordingHandler handler;
};

// Before Initialize: driver file in place, empty Tcpip6 key, task offload disabled, Tdx tagged 5
// and listed in {2, 5, 9}, and no service.
TEST_F(DriverService, InitializeInstallsAndStartsAMissingServiceAndPreparesTheRegistry) {
  ASSERT_TRUE(root.PlaceDriverFile());
  MakeKey(kTcpip6Key);
  SetWord(kTcpipKey, "DisableTaskOffload", 1);
  SetWord("SYSTEM\\CurrentControlSet\\Services\\Tdx", "Tag", 5);
  SetGroupOrder({2, 5, 9});
  EXPECT_FALSE(ServiceState());

  ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess);
  EXPECT_EQ(ServiceState(), DWORD{SERVICE_RUNNING});
  EXPECT_EQ(root.DriverProcesses().size(), 1u);
  // DisabledComponents gains bit 8 and task offload is turned back on.
  EXPECT_EQ(Word(kTcpip6Key, "DisabledComponents"), DWORD{8});
  EXPECT_EQ(Word(kTcpipKey, "DisableTaskOffload"), DWORD{0});
  EXPECT_EQ(Value(kServiceKey, "Group"), std::string("PNP_TDI") + '\0');
  // The driver's tag goes right after the TDI's.
  std::optional<DWORD> tag = Word(kServiceKey, "Tag");
  ASSERT_TRUE(tag);
  // From {2, 5, 9}: the count goes to 3 and the new tag sits between Tdx's 5 and 9.
  EXPECT_EQ(GroupOrder(), (std::vector<DWORD>{3, 5, *tag, 9}));

  // The client talks to the driver it started.
  EXPECT_EQ(nfapi::GetDriverType(), 2);

  // The next session finds the service running and opens the device at once.
  nfapi::Shutdown();
  ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess);
  // Still one driver process and the same group order: a second session neither starts another
  // driver nor inserts the tag again.
  EXPECT_EQ(root.DriverProcesses().size(), 1u);
  EXPECT_EQ(GroupOrder(), (std::vector<DWORD>{3, 5, *tag, 9}));
}

TEST_F(DriverService, AStoppedServiceIsStartedAndTheOptionsAreHonoured) {
  ASSERT_TRUE(root.PlaceDriverFile());
  MakeKey(kTcpip6Key);
  // Starting at 0xFF means setting bit 8 would change nothing, so only the clearing in the last
  // step shows, as 0xF7.
  SetWord(kTcpip6Key, "DisabledComponents", 0xFF);

  // Without the device, option 0x4 opens nothing and installs nothing.
  nfapi::SetOptions(1, nfapi::kOptionNoServiceInstall);
  // With this option a failed open ends Initialize: kFailure, and no service is created.
  EXPECT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kFailure);
  EXPECT_FALSE(ServiceState());

  // Option 0x8 registers the service without starting it.
  nfapi::SetOptions(1, nfapi::kOptionInstallWithoutStart);
  // The service is created but stays stopped, and DisabledComponents is untouched.
  EXPECT_EQ(nfapi::RegisterDriver("kestrix"), nfapi::kSuccess);
  EXPECT_EQ(ServiceState(), DWORD{SERVICE_STOPPED});
  EXPECT_EQ(Word(kTcpip6Key, "DisabledComponents"), DWORD{0xFF});

  // The first open fails, the service exists and is started, the second open succeeds; option
  // 0x1 clears the IPv6 bit instead of setting it.
  nfapi::SetOptions(1, nfapi::kOptionClearIpv6Bit);
  ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess);
  EXPECT_EQ(ServiceState(), DWORD{SERVICE_RUNNING});
  EXPECT_EQ(Word(kTcpip6Key, "DisabledComponents"), DWORD{0xF7});
}

// Registering into {1, 4} appends the tag and raises the count to 2. Unregistering restores {1, 4}
// exactly, deletes the service and clears bit 8, taking 0x8 to 0. A second unregister finds no
// service and fails.
TEST_F(DriverService, UnregisteringRemovesTheTagTheServiceAndTheIpv6Bit) {
  ASSERT_TRUE(root.PlaceDriverFile());
  SetWord(kTcpip6Key, "DisabledComponents", 0x8);
  SetGroupOrder({1, 4});
  nfapi::SetOptions(1, nfapi::kOptionInstallWithoutStart);
  ASSERT_EQ(nfapi::RegisterDriver("kestrix"), nfapi::kSuccess);
  std::optional<DWORD> tag = Word(kServiceKey, "Tag");
  ASSERT_TRUE(tag);
  EXPECT_EQ(GroupOrder(), (std::vector<DWORD>{2, 4, *tag}));

  EXPECT_EQ(nfapi::UnregisterDriver("kestrix"), nfapi::kSuccess);
  EXPECT_EQ(GroupOrder(), (std::vector<DWORD>{1, 4}));
  EXPECT_FALSE(ServiceState());
  EXPECT_EQ(Word(kTcpip6Key, "DisabledComponents"), DWORD{0});
  EXPECT_EQ(nfapi::UnregisterDriver("kestrix"), nfapi::kFailure);
}

// The service is created but its start fails. GetLastError then gives the open's
// ERROR_FILE_NOT_FOUND, the service stays stopped, and the client reports not initialised.
TEST_F(DriverService, AServiceThatCannotStartFailsTheInitialisationWithTheOpensError) {
  // No driver file: the service is created, but cannot start.
  EXPECT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kFailure);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ServiceState(), DWORD{SERVICE_STOPPED});
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), nfapi::kNotInitialized);
}

// Other vendors' network drivers decide where the driver loads; only older systems are adapted
// when the driver does not report its type.
TEST(DriverServiceVendors, TheServiceGroupFollowsOtherVendorsDrivers) {
  // Per case: Windows version, whether the driver fails to report its type, vendor service keys to
  // create, and the Tag preset. Then the group order, Tag, Group and DependOnService expected
  // afterwards; the order always starts as {1, 9}.
  struct Case {
    const char* name;
    DWORD major, minor;
    bool typeFails;
    std::vector<const char*> vendors;
    DWORD tag;
    std::vector<DWORD> groupOrder;  // after the initialisation
    DWORD tagAfter;
    const char* group;           // "Group" after, or none
    const char* dependOnService;  // "DependOnService" after, or none
  } cases[] = {
      {"typed, avast", 10, 0, false, {"aswstm"}, 7, {1, 9}, 7, "NDIS", "tcpip"},
      {"typed, none", 10, 0, false, {}, 7, {1, 9}, 7, nullptr, nullptr},
      {"untyped, 10.0: nothing", 10, 0, true, {"aswstm"}, 0, {1, 9}, 0, nullptr, nullptr},
      {"untyped, 6.1: tag cleared", 6, 1, true, {}, 7, {1, 9}, 0, nullptr, nullptr},
      {"untyped, 6.1, norton: inserted", 6, 1, true, {"nisdrv"}, 0, {2, 9, 10}, 10, nullptr, nullptr},
      {"untyped, 6.1, 360: inserted", 6, 1, true, {"360netmon"}, 0, {2, 9, 10}, 10, nullptr, nullptr},
      {"untyped, 6.1, symantec, tag set", 6, 1, true, {"symnets"}, 7, {1, 9}, 7, nullptr, nullptr},
      {"untyped, 5.1, avast: TDI group", 5, 1, true, {"aswstm"}, 3, {1, 9}, 0, "PNP_TDI", nullptr},
  };
  // Each case starts its own driver; --fail-type gives the untyped cases.
  for (const Case& c : cases) {
    std::vector<std::string> options;
    if (c.typeFails) options.push_back("--fail-type");
    kestrixd_test::Kestrixd driver(options);
    ASSERT_TRUE(driver.Running());
    win32test::SetWindowsVersion(c.major, c.minor, 7601, VER_NT_WORKSTATION);
    // The inserted cases preset Tag 0 and expect tag 10, one past the largest listed tag 9,
    // appended with the count raised to 2.
    SetWord(kServiceKey, "Tag", c.tag);
    SetGroupOrder({1, 9});
    for (const char* vendor : c.vendors) MakeKey(std::string("SYSTEM\\CurrentControlSet\\Services\\") + vendor);
    RecordingHandler handler;
    ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess) << c.name;
    nfapi::Shutdown();
    EXPECT_EQ(GroupOrder(), c.groupOrder) << c.name;
    EXPECT_EQ(Word(kServiceKey, "Tag"), c.tagAfter) << c.name;
    EXPECT_EQ(Value(kServiceKey, "Group"), c.group ? std::optional<std::string>(std::string(c.group) + '\0')
                                                   : std::nullopt)
        << c.name;
    // DependOnService is expected as a list ending in two NULs, Group as a string ending in one.
    EXPECT_EQ(Value(kServiceKey, "DependOnService"),
              c.dependOnService ? std::optional<std::string>(std::string(c.dependOnService) + '\0' + '\0')
                                : std::nullopt)
        << c.name;
    // This test has no fixture TearDown, so the version is reset here before the next case.
    win32test::ResetWindowsVersion();
  }
}

}  // namespace
}  // namespace nfapi_test

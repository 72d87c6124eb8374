/*
 * These tests pin the driver's record layouts and the byte forms the program sends. Sizes and
 * offsets are checked against fixed numbers, and the two address-length helpers against each
 * family. The program's rules and a connect-request record are compared with golden hex built with
 * Hex and HexZeros. NormaliseProcessName is run in place inside a packed rule and inside a guarded
 * field, showing what it does to a name and that it writes nowhere else.
 */
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver_record.h"
#include "nfapi/records.h"
#include "nfapi/socket_address.h"
#include "program_rules.h"
#include "rule_names.h"
#include "test_support.h"

namespace {

using testsupport::BytesOf;
using testsupport::Hex;
using testsupport::HexZeros;

struct Layout {
  const char* record;
  std::size_t size;
  std::size_t expected;
};

TEST(Records, SizesAreThoseOfTheDriverProtocol) {
  // Odd sizes such as 67 and 83 show the records carry no padding; in TcpConnInfo the 28-byte
  // local address starts at 11, so the remote one starts at 39.
  const Layout layouts[] = {
      {"TcpConnInfo", sizeof(nfapi::TcpConnInfo), 67},
      {"UdpConnInfo", sizeof(nfapi::UdpConnInfo), 34},
      {"UdpConnRequest", sizeof(nfapi::UdpConnRequest), 66},
      {"FilterRule", sizeof(nfapi::FilterRule), 83},
      {"FilterRuleEx", sizeof(nfapi::FilterRuleEx), 603},
      {"BindingRule", sizeof(nfapi::BindingRule), 586},
      {"DriverRecord", sizeof(nfapi::DriverRecord), 16},
      {"IpPacketInfo", sizeof(nfapi::IpPacketInfo), 22},
      {"UdpOptions head", offsetof(nfapi::UdpOptions, options), 8},
      {"TcpConnInfo.remoteAddress", offsetof(nfapi::TcpConnInfo, remoteAddress), 39},
      {"UdpConnRequest.remoteAddress", offsetof(nfapi::UdpConnRequest, remoteAddress), 38},
      {"FilterRule.remoteIpAddressMask", offsetof(nfapi::FilterRule, remoteIpAddressMask), 63},
      {"FilterRule.filteringFlags", offsetof(nfapi::FilterRule, filteringFlags), 79},
      {"FilterRuleEx.processName", offsetof(nfapi::FilterRuleEx, processName), 83},
      {"BindingRule.processName", offsetof(nfapi::BindingRule, processName), 8},
      {"DriverRecord.length", offsetof(nfapi::DriverRecord, length), 12},
  };
  for (const Layout& layout : layouts) EXPECT_EQ(layout.size, layout.expected) << layout.record;
}

// The program's four rules, byte for byte as the driver receives them.
// A field's length by the rule its caller names: the two differ only for a family that is
// neither IPv4's nor IPv6's.
TEST(Records, AnAddressFieldIsAsLongAsTheRuleItsCallerNames) {
  struct Case {
    WORD family;
    int shortUnlessIPv6;
    int fullUnlessIPv4;
  } cases[] = {{nfapi::kFamilyIpv4, 16, 16}, {nfapi::kFamilyIpv6, 28, 28}, {0, 16, 28}, {99, 16, 28}};
  for (const Case& c : cases) {
    BYTE field[nfapi::kSocketAddressSize] = {};
    std::memcpy(field, &c.family, sizeof c.family);
    EXPECT_EQ(nfapi::AddressLengthShortUnlessIPv6(field), c.shortUnlessIPv6) << c.family;
    EXPECT_EQ(nfapi::AddressLengthFullUnlessIPv4(field), c.fullUnlessIPv4) << c.family;
  }
}

TEST(Records, TheProgramsFourRulesHaveTheirGoldenBytes) {
  for (const nfapi_test::GoldenRule& golden : nfapi_test::ProgramRules())
    EXPECT_EQ(BytesOf(golden.rule), Hex(golden.hex)) << golden.name;
}

TEST(Records, AConnectRequestRecordHasItsGoldenBytes) {
  nfapi::TcpConnInfo info;
  std::memset(&info, 0, sizeof info);
  info.filteringFlags = nfapi::kConnectRequest;
  info.processId = 1234;
  info.direction = 2;
  info.addressFamily = nfapi::kFamilyIpv4;
  const BYTE local[] = {0x02, 0x00, 0xC3, 0x50, 10, 0, 0, 2};        // 10.0.0.2:50000
  const BYTE remote[] = {0x02, 0x00, 0x01, 0xBB, 93, 184, 216, 34};  // 93.184.216.34:443
  std::memcpy(info.localAddress, local, sizeof local);
  std::memcpy(info.remoteAddress, remote, sizeof remote);
  nfapi::DriverRecord header{nfapi::kTcpConnectRequest, 0x1122334455667788ull, sizeof info};

  // Integers go little-endian, so code 19 reads 13000000 and the id's bytes come reversed; the
  // header's length is 67, 43 in hex, while ports and addresses keep network order, 50000 as C350.
  std::vector<BYTE> record = BytesOf(header);
  std::vector<BYTE> payload = BytesOf(info);
  record.insert(record.end(), payload.begin(), payload.end());
  EXPECT_EQ(record, Hex("13000000 8877665544332211 43000000"
                        "10000000 D2040000 02 0200"
                        "0200 C350 0A000002" + HexZeros(20) +
                        "0200 01BB 5DB8D822" + HexZeros(20)));
}

TEST(Records, ProcessNamesGoLowerCasedAndWithoutTheirDrive) {
  struct Case {
    std::u16string name;
    std::u16string expected;
  } cases[] = {
      {u"C:\\Games\\Game.EXE", u"\\games\\game.exe"},
      {u"Game.exe", u"game.exe"},
      {u"C:\\", u"c:\\"},  // three characters keep their drive
      {u"D:\\x", u"\\x"},
      {u"", u""},
      {u"\\Device\\HarddiskVolume2\\A.exe", u"\\device\\harddiskvolume2\\a.exe"},
      {u"\u00C9T\u00C9.exe", u"\u00C9t\u00C9.exe"},  // the C locale lower-cases ASCII letters only
  };
  for (const Case& c : cases) {
    // In place in a packed rule, where the name lies at an odd offset.
    nfapi::FilterRuleEx rule;
    std::memset(&rule, 0, sizeof rule);
    // The rule is zeroed first, so a name copied without its terminator still ends; the name lies
    // at offset 83 and is copied in and out byte by byte.
    std::memcpy(reinterpret_cast<BYTE*>(&rule) + offsetof(nfapi::FilterRuleEx, processName), c.name.data(),
                c.name.size() * 2);
    nfapi::NormaliseProcessName(reinterpret_cast<BYTE*>(&rule) + offsetof(nfapi::FilterRuleEx, processName));
    WCHAR name[nfapi::kMaxProcessName];
    std::memcpy(name, reinterpret_cast<BYTE*>(&rule) + offsetof(nfapi::FilterRuleEx, processName), sizeof name);
    EXPECT_EQ(std::u16string(name), c.expected);
  }
}

TEST(Records, AnUnterminatedProcessNameStaysWithinItsField) {
  // Four spare bytes leave two guard bytes on each side of a name of kMaxProcessName units that
  // has no terminator and has ':' as its second unit.
  BYTE field[sizeof(WCHAR) * nfapi::kMaxProcessName + 4];
  std::memset(field, 0x7E, sizeof field);  // the bytes around the name stay
  WCHAR name[nfapi::kMaxProcessName];
  for (WCHAR& c : name) c = u'A';
  name[1] = u':';
  std::memcpy(field + 2, name, sizeof name);
  nfapi::NormaliseProcessName(field + 2);
  std::memcpy(name, field + 2, sizeof name);
  // Dropping the two-unit drive moves the name two places left, so its last two units read zero
  // and the guard bytes are untouched.
  EXPECT_EQ(name[0], u'a');
  EXPECT_EQ(name[nfapi::kMaxProcessName - 3], u'a');
  EXPECT_EQ(name[nfapi::kMaxProcessName - 2], 0);
  EXPECT_EQ(name[nfapi::kMaxProcessName - 1], 0);
  EXPECT_EQ(field[0], 0x7E);
  EXPECT_EQ(field[sizeof field - 1], 0x7E);
}

}  // namespace

/*
 * Matches a flow against the rules in order. Each rule's bytes are copied into a FilterRule, and
 * in it a zero protocol, process, direction, family or port matches anything. Addresses are
 * compared under their masks. The process path is fetched at most once per Find, and only when a
 * rule that matched everything else names a process. Find gives the index and filtering flags of
 * the first rule that matches.
 */
#include "rule_list.h"

#include <cstring>

#include "socket_address.h"

namespace kestrixd {
namespace {

// The address bytes of a socket address field in the rule's 16-byte form.
void IpOf(const std::uint8_t* address, std::uint8_t (&ip)[16]) {
  // Any family other than IPv6 is read as IPv4: four bytes from the IPv4 offset, with the other
  // twelve left zero.
  std::memset(ip, 0, sizeof ip);
  if (AddressFamily(address) == kFamilyIpv6)
    std::memcpy(ip, address + kAddressIpv6Offset, 16);
  else
    std::memcpy(ip, address + kAddressIpv4Offset, 4);
}

bool IpMatches(const std::uint8_t* address, const std::uint8_t* ruleIp, const std::uint8_t* mask) {
  std::uint8_t ip[16];
  IpOf(address, ip);
  for (int i = 0; i < 16; ++i)
    if ((ip[i] & mask[i]) != (ruleIp[i] & mask[i])) return false;
  return true;
}

std::uint16_t PortOf(const std::uint8_t* address) {
  std::uint16_t port;
  std::memcpy(&port, address + kAddressPortOffset, 2);
  return port;
}

// The flow's process path, found the first time a rule asks for it.
class LazyPath {
 public:
  explicit LazyPath(const Flow& flow) : flow_(flow) {}
  const std::u16string& Get() {
    if (!path_) path_ = flow_.processPath ? flow_.processPath() : std::u16string();
    return *path_;
  }

 private:
  const Flow& flow_;
  std::optional<std::u16string> path_;
};

// A rule's process name matches the whole path or, when it has no folder, the file name.
bool NameMatches(const Bytes& rule, LazyPath& processPath) {
  // A rule shorter than the extended size carries no name and matches any process.
  if (rule.size() < kRuleExSize) return true;
  std::u16string name;
  for (std::size_t i = kRuleExNameOffset; i + 1 < kRuleExSize; i += 2) {
    // Reads little-endian UTF-16 by byte pairs, up to the first NUL or the end of the field.
    char16_t c = static_cast<char16_t>(rule[i] | (rule[i + 1] << 8));
    if (!c) break;
    name.push_back(c);
  }
  if (name.empty()) return true;
  const std::u16string& path = processPath.Get();
  if (path == name) return true;
  // A bare name matches the last path part. For example, "app.exe" matches "\dir\app.exe" but not
  // "\dir\myapp.exe", because the character before it must be a backslash. A name that holds a
  // backslash must equal the whole path.
  return name.find(u'\\') == std::u16string::npos && path.size() > name.size() &&
         path.compare(path.size() - name.size(), name.size(), name) == 0 && path[path.size() - name.size() - 1] == u'\\';
}

bool Matches(const Bytes& bytes, const Flow& flow, LazyPath& processPath) {
  FilterRule rule;
  std::memcpy(&rule, bytes.data(), sizeof rule);
  if (rule.protocol != 0 && rule.protocol != flow.protocol) return false;
  if (rule.processId != 0 && rule.processId != flow.processId) return false;
  if (rule.direction != 0 && (rule.direction & flow.direction) == 0) return false;
  if (rule.addressFamily != 0 && rule.addressFamily != AddressFamily(flow.remoteAddress)) return false;
  // Ports are compared raw, as stored in both the rule and the address field.
  if (rule.localPort != 0 && rule.localPort != PortOf(flow.localAddress)) return false;
  if (rule.remotePort != 0 && rule.remotePort != PortOf(flow.remoteAddress)) return false;
  return IpMatches(flow.localAddress, rule.localIpAddress, rule.localIpAddressMask) &&
         IpMatches(flow.remoteAddress, rule.remoteIpAddress, rule.remoteIpAddressMask) &&
         NameMatches(bytes, processPath);
}

}  // namespace

std::optional<Match> RuleList::Find(const Flow& flow) const {
  LazyPath processPath(flow);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (!Matches(rules_[i], flow, processPath)) continue;
    FilterRule rule;
    std::memcpy(&rule, rules_[i].data(), sizeof rule);
    return Match{i, rule.filteringFlags};
  }
  return std::nullopt;
}

}  // namespace kestrixd

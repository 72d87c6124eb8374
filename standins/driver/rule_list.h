// The driver's ordered rule list. The first rule that matches a connection gives its flags.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver_records.h"

namespace kestrixd {

// What a rule is matched against.
struct Flow {
  std::int32_t protocol;  // kProtocolTcp or kProtocolUdp
  std::uint32_t processId;
  std::uint8_t direction;
  const std::uint8_t* localAddress;   // 28-byte socket address fields
  const std::uint8_t* remoteAddress;
  // Lower case, from its first backslash on; empty when unknown. Asked only when a rule names a
  // process, since finding it costs system calls.
  std::function<std::u16string()> processPath;
};

struct Match {
  std::size_t index;
  std::uint32_t flags;
};

class RuleList {
 public:
  // rule: 83 bytes, or 603 for a rule with a process name.
  void AddHead(Bytes rule) { rules_.insert(rules_.begin(), std::move(rule)); }
  void AddTail(Bytes rule) { rules_.push_back(std::move(rule)); }
  void Clear() { rules_.clear(); }
  // A new list is staged rule by rule and replaces the current one when committed.
  void Begin() { staged_.clear(); }
  void Stage(Bytes rule) { staged_.push_back(std::move(rule)); }
  void Commit() {
    rules_ = std::move(staged_);
    staged_.clear();
  }

  std::optional<Match> Find(const Flow& flow) const;
  const std::vector<Bytes>& Rules() const { return rules_; }

 private:
  std::vector<Bytes> rules_;
  std::vector<Bytes> staged_;
};

}  // namespace kestrixd

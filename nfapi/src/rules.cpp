// The driver's rule lists: records 16 to 18 for single rules, I/O controls for whole lists,
// extended rules and binding rules.
#include <cstddef>

#include "client_state.h"
#include "device.h"
#include "nfapi/nfapi.h"
#include "rule_names.h"

namespace nfapi {

namespace {

// The I/O-control paths check the device handle; AddRule and DeleteRules check `initialised`
// instead.
bool DeviceOpen() { return Client().device != INVALID_HANDLE_VALUE; }

// The name lies unaligned in the packed rule: handed on as bytes.
template <class Rule>
void* NameField(Rule* rule) {
  return reinterpret_cast<BYTE*>(rule) + offsetof(Rule, processName);
}

// Begin, one I/O control per rule, commit; the first refusal ends it.
template <class Rule>
ResultCode ReplaceRules(const Rule* rules, int count, DWORD addCode) {
  // The lock is held across begin, every add and commit, so no other rule call that takes this
  // lock interleaves with the list being replaced.
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  // A null array is accepted only with a count of zero or less; then begin and commit are sent
  // with no rules between them.
  if (count > 0 && !rules) return kFailure;
  if (!IoControl(kIoctlRulesBegin, nullptr, 0, nullptr, 0)) return kFailure;
  for (int i = 0; i < count; ++i)
    if (!IoControl(addCode, &rules[i], sizeof(Rule), nullptr, 0)) return kFailure;
  return IoControl(kIoctlRulesCommit, nullptr, 0, nullptr, 0) ? kSuccess : kFailure;
}

template <class Rule>
ResultCode SendNamedRule(Rule* rule, DWORD code) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (!rule) return kFailure;
  // The name is normalised in the caller's own rule before it is sent, so the caller sees the
  // rewritten name afterwards.
  NormaliseProcessName(NameField(rule));
  return IoControl(code, rule, sizeof(Rule), nullptr, 0) ? kSuccess : kFailure;
}

}  // namespace

ResultCode AddRule(const FilterRule* rule, int toHead) {
  AutoLock lock(Client().globalLock);
  if (!Client().initialised) return kNotInitialized;
  if (!rule) return kFailure;
  // The whole rule goes as one record whose code picks head or tail; any non-zero toHead means
  // head.
  return SendRecord(toHead ? kAddRuleHead : kAddRuleTail, 0, rule, sizeof *rule);
}

ResultCode DeleteRules() {
  AutoLock lock(Client().globalLock);
  if (!Client().initialised) return kNotInitialized;
  return SendRecord(kDeleteRules, 0);
}

// Plain rules need no name rewriting and go straight to the list replacement.
ResultCode SetRules(const FilterRule* rules, int count) { return ReplaceRules(rules, count, kIoctlRulesAdd); }

ResultCode SetRulesEx(FilterRuleEx* rules, int count) {
  // The names in the caller's array are rewritten before the lock is taken and before the device
  // check, so they change even when the call then fails.
  if (rules)
    for (int i = 0; i < count; ++i) NormaliseProcessName(NameField(&rules[i]));
  return ReplaceRules(rules, count, kIoctlRulesExAdd);
}

ResultCode AddRuleEx(FilterRuleEx* rule, int toHead) {
  return SendNamedRule(rule, toHead ? kIoctlRuleExHead : kIoctlRuleExTail);
}

ResultCode AddBindingRule(BindingRule* rule, int toHead) {
  return SendNamedRule(rule, toHead ? kIoctlBindingRuleHead : kIoctlBindingRuleTail);
}

ResultCode DeleteBindingRules() {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  return IoControl(kIoctlBindingRulesDelete, nullptr, 0, nullptr, 0) ? kSuccess : kFailure;
}

}  // namespace nfapi

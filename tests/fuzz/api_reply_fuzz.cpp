// Any API reply body through the envelope reader and every typed read the requests make of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ApiReply.h"
#include "fuzz_support.h"

namespace {

// Hands one key of an object to every reader in turn and ignores each result. ParseLeadingInt runs
// only when ReadLooseText returned true, on the text that read left behind.
void ReadEveryWay(const Json::Value& object, const char* key) {
  Json::Value member;
  const Json::Value* elements = nullptr;
  std::string text;
  int number = 0;
  ReadMember(object, key, member);
  ReadString(object, key, text);
  if (ReadLooseText(object, key, text)) ParseLeadingInt(text, number);
  ReadLooseInt(object, key, number);
  ReadJsonInt(object, key, number);
  ReadList(object, key, elements);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value root;
  // A body that ParseApiReply rejects ends the input here, so the typed reads see only bodies it
  // accepted.
  if (!ParseApiReply(fuzzsupport::Text(data, size), root)) return 0;
  IsSuccessReply(root);
  for (const char* key : {"ret", "msg", "data"}) ReadEveryWay(root, key);
  Json::Value payload;
  // The payload's keys are read only when ReadMember finds a "data" member in root.
  if (ReadMember(root, "data", payload))
    for (const char* key : {"jwt", "id", "server", "port", "appforce", "iscn", "gamelis", "cates", "websoft"})
      ReadEveryWay(payload, key);
  return 0;
}

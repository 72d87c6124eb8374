/*
 * Turns the faults taken for one hit into changes to its reply. EditReply edits an API reply's
 * JSON through the dotted-path helpers. GameListFault picks the one game-list fault to honour.
 * ShapeTransport rewrites the status, headers, body and timing of the HttpReply. Each walks the
 * list front to back, so where two faults touch the same thing, the later one's effect is what
 * remains.
 */
#include "fault_effects.h"

#include <cstdlib>

#include "gzip_zeros.h"
#include "json_path.h"

namespace backend {
namespace {

// A value of another JSON type that a reader might still mistake for the right one: a number
// for a text of digits ("port" "20011" becomes 20011), the text of a number, and so on.
nlohmann::json OtherType(const nlohmann::json& value) {
  // A text that parses whole as a base-10 integer becomes that number. Any other text becomes 1,
  // including the empty one and "12x", where strtoll stops early.
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end && !*end ? nlohmann::json(number) : nlohmann::json(1);
  }
  // A number becomes its own text (3.5 gives "3.5"), true and false become their names, and null
  // becomes 0.
  if (value.is_number()) return value.dump();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_null()) return 0;
  return "x";  // an object or an array
}

}  // namespace

void EditReply(const std::vector<nlohmann::json>& faults, nlohmann::json& reply) {
  for (const auto& fault : faults) {
    const std::string kind = fault["kind"].get<std::string>();
    const std::string field = fault.value("field", "");
    if (kind == "ret-string") {
      reply["ret"] = "200";
    } else if (kind == "missing-field") {
      ErasePath(reply, field);
    } else if (kind == "set") {
      SetPath(reply, field, fault["value"]);
    } else if (kind == "wrong-type") {
      // With a "value", the fault acts as set. Without one, the present value changes type, and a
      // path that leads nowhere is left alone.
      if (fault.contains("value")) {
        SetPath(reply, field, fault["value"]);
      } else if (nlohmann::json* value = FindPath(reply, field)) {
        *value = OtherType(*value);
      }
    }
  }
}

const nlohmann::json* GameListFault(const std::vector<nlohmann::json>& faults) {
  const nlohmann::json* found = nullptr;
  for (const auto& fault : faults) {
    const std::string kind = fault["kind"].get<std::string>();
    // Later matches overwrite found, so the newest fault wins. The pointer refers into faults and
    // is valid only while that vector lives.
    if (kind == "empty-gamelist" || kind == "bad-gamelist" || kind == "gamelist-text") found = &fault;
  }
  return found;
}

void ShapeTransport(const std::vector<nlohmann::json>& faults, HttpReply& reply) {
  for (const auto& fault : faults) {
    const std::string kind = fault["kind"].get<std::string>();
    // These kinds replace the body, so a gzip encoding set by an earlier huge-gzip is dropped; a
    // later huge-gzip sets it again.
    if (kind == "status" || kind == "empty-body" || kind == "not-json") reply.contentEncoding.clear();
    if (kind == "status") {
      reply.status = fault.value("status", 500u);
      reply.contentType = "text/plain; charset=utf-8";
      reply.body = "Internal Server Error\n";
    } else if (kind == "empty-body") {
      reply.status = 200;
      reply.body.clear();
    } else if (kind == "not-json") {
      reply.status = 200;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    } else if (kind == "delay") {
      // Delays add up: faults of 100 and 250 ms hold the reply back 350 ms.
      reply.delay += std::chrono::milliseconds(fault["ms"].get<long long>());
    } else if (kind == "drip") {
      reply.dripInterval = std::chrono::milliseconds(fault.value("ms", 500LL));
      reply.dripBytes = fault.value("bytes", std::size_t{1});
    } else if (kind == "declared-length") {
      reply.declaredLength = fault["bytes"].get<std::uint64_t>();
    } else if (kind == "huge-gzip") {
      reply.status = 200;
      reply.contentEncoding = "gzip";
      reply.body = GzipOfZeros(fault["bytes"].get<std::uint64_t>());
    }
  }
}

}  // namespace backend

/*
 * Builds a whole record: a 16-byte header whose length field is the payload size, then the payload
 * copied in; nothing is copied when the length is 0.
 */
#include "driver_records.h"

namespace kestrixd {

Bytes MakeRecord(std::int32_t code, std::uint64_t endpointId, const void* payload, std::size_t length) {
  RecordHeader header{code, endpointId, static_cast<std::uint32_t>(length)};
  Bytes record(kHeaderSize + length);
  std::memcpy(record.data(), &header, kHeaderSize);
  if (length) std::memcpy(record.data() + kHeaderSize, payload, length);
  return record;
}

}  // namespace kestrixd

/*
 * These tests check how a batch of driver records is walked and how each record's payload is
 * judged. Batch lays 16-byte headers and their payloads back to back. Walk caps the batch with
 * BatchLength, runs WalkRecordBatch over it, and collects each applied record's code, id and
 * length, returning the bytes consumed. The cases show that only records lying wholly inside the
 * capped length are applied, that a length reaching past it ends the walk, and that
 * RecordSizeFault judges a payload's size by its code.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfapi/records.h"
#include "record_batch.h"

namespace {

// A batch builder: records back to back, as the driver lays them out.
struct Batch {
  std::vector<BYTE> bytes;
  // declaredLength goes into the header while length bytes are written, so a header can claim more
  // payload than follows; each payload byte holds the record's code.
  Batch& Add(int code, ULONGLONG id, DWORD length, DWORD declaredLength) {
    nfapi::DriverRecord header{code, id, declaredLength};
    const BYTE* at = reinterpret_cast<const BYTE*>(&header);
    bytes.insert(bytes.end(), at, at + sizeof header);
    bytes.insert(bytes.end(), length, static_cast<BYTE>(code));
    return *this;
  }
  Batch& Add(int code, ULONGLONG id, DWORD length) { return Add(code, id, length, length); }
};

struct Applied {
  int code;
  ULONGLONG id;
  DWORD length;
  bool operator==(const Applied& o) const { return code == o.code && id == o.id && length == o.length; }
};

std::vector<Applied> Walk(const Batch& batch, ULONGLONG count, ULONGLONG bufferLength, ULONGLONG* consumed) {
  std::vector<Applied> applied;
  ULONGLONG length = nfapi::BatchLength(count, bufferLength);
  *consumed = nfapi::WalkRecordBatch(batch.bytes.data(), length, [&](const nfapi::DriverRecord& h, const BYTE*) {
    applied.push_back({h.code, h.endpointId, h.length});
  });
  return applied;
}

TEST(RecordBatch, AppliesOnlyWholeRecordsWithinTheCount) {
  Batch three;
  three.Add(2, 7, 100).Add(26, 8, 5).Add(3, 7, 40);
  // With 16-byte headers the records take 16+100, 16+5 and 16+40, 193 bytes in all, and the second
  // record ends at 137.
  const ULONGLONG whole = three.bytes.size();  // 116 + 21 + 56
  struct Case {
    const char* name;
    ULONGLONG count;
    ULONGLONG bufferLength;
    std::vector<Applied> expected;
    ULONGLONG consumed;
  } cases[] = {
      {"whole batch", whole, whole, {{2, 7, 100}, {26, 8, 5}, {3, 7, 40}}, whole},
      {"count ends inside the last record", whole - 1, whole, {{2, 7, 100}, {26, 8, 5}}, 137},
      {"count ends inside a header", 120, whole, {{2, 7, 100}}, 116},
      {"count larger than the buffer", whole + 5000, whole - 10, {{2, 7, 100}, {26, 8, 5}}, 137},
      {"only the low 32 bits count", (1ull << 32) + 116, whole, {{2, 7, 100}}, 116},
      {"fewer than 16 bytes", 15, whole, {}, 0},
      {"nothing", 0, whole, {}, 0},
  };
  // A count of 192 cuts the third record; a count of 120 leaves 4 header bytes after 116; a count
  // past the buffer is bounded by the 183-byte buffer; and (1<<32)+116 keeps 116 in its low 32
  // bits.
  for (const Case& c : cases) {
    ULONGLONG consumed = 0;
    EXPECT_EQ(Walk(three, c.count, c.bufferLength, &consumed), c.expected) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
  }
}

TEST(RecordBatch, ALengthReachingPastTheCountEndsTheBatch) {
  struct Case {
    const char* name;
    DWORD declared;
    bool recordAfter;  // a good record follows the bad one, and is not applied either
  } cases[] = {{"one byte too long at the end", 11, false},
               {"huge", 0xFFFFFFF0u, true},
               {"largest", 0xFFFFFFFFu, true}};
  for (const Case& c : cases) {
    Batch batch;
    // The first record takes 16+67=83 bytes; the second's 10 bytes stop short of its declared
    // length, 11 by one, and the walk stops there with 83 consumed.
    batch.Add(0, 1, 67).Add(2, 1, 10, c.declared);
    if (c.recordAfter) batch.Add(3, 1, 10);
    ULONGLONG consumed = 0;
    EXPECT_EQ(Walk(batch, batch.bytes.size(), batch.bytes.size(), &consumed), (std::vector<Applied>{{0, 1, 67}}))
        << c.name;
    EXPECT_EQ(consumed, 83u) << c.name;
  }
}

TEST(RecordBatch, PayloadsAreCheckedPerCodeBeforeAnythingIsCopied) {
  struct Case {
    const char* name;
    int code;
    DWORD length;
    DWORD optionsLength;  // written at the datagram's options head
    bool valid;
  } cases[] = {
      {"connected, 67", 0, 67, 0, true},
      {"connected, 66", 0, 66, 0, false},
      {"connect request, 66", 19, 66, 0, false},
      {"connect request, 70", 19, 70, 0, true},
      {"udp created, 33", 8, 33, 0, false},
      {"udp created, 34", 8, 34, 0, true},
      {"udp connect request, 65", 20, 65, 0, false},
      {"udp connect request, 66", 20, 66, 0, true},
      {"ip packet, 21", 28, 21, 0, false},
      {"ip packet, 22", 29, 22, 0, true},
      {"tcp data at the chunk's room", 2, 131072, 0, true},
      {"tcp data past the chunk's room", 3, 131073, 0, false},
      {"empty tcp data", 2, 0, 0, true},
      {"datagram shorter than its head", 10, 35, 0, false},
      {"datagram without options or data", 10, 36, 0, true},
      {"datagram with options and data", 11, 36 + 5 + 100, 5, true},
      {"datagram of options only", 11, 36 + 5, 5, true},
      {"datagram whose options overrun it", 11, 36 + 4, 5, false},
      {"datagram with a huge options length", 10, 40, 0xFFFFFFF0u, false},
      {"datagram at the chunk's room", 10, 131072, 0, true},
      {"datagram past the chunk's room", 10, 131073, 0, false},
      {"close without block", 1, 0, 0, true},
      {"close with a 12-byte block", 9, 12, 0, true},
  };
  for (const Case& c : cases) {
    // The payload is at least kDatagramDataOffset long, so the options length can be written for
    // any code, while the header names only c.length bytes; with 36 as the head, 36+5 fits five
    // option bytes and 36+4 does not.
    std::vector<BYTE> payload(std::max<DWORD>(c.length, nfapi::kDatagramDataOffset), 0);
    std::memcpy(payload.data() + nfapi::kDatagramOptionsLengthOffset, &c.optionsLength, 4);
    nfapi::DriverRecord header{c.code, 1, c.length};
    EXPECT_EQ(nfapi::RecordSizeFault(header, payload.data()) == nullptr, c.valid) << c.name;
  }
}

}  // namespace

// Walking a batch of driver records in the inbound buffer, and the size checks every record
// passes before anything is copied out of it. The driver is another party: nothing it writes
// is trusted.
#pragma once

#include "driver_record.h"

namespace nfapi {

// The driver's 64-bit byte count: its low 32 bits, never more than the buffer holds.
inline ULONGLONG BatchLength(ULONGLONG count, ULONGLONG bufferLength) {
  ULONGLONG low = count & 0xFFFFFFFFull;
  return low < bufferLength ? low : bufferLength;
}

// Calls apply(header, payload) for each record that lies wholly within the first `length`
// bytes; a record reaching past them ends the batch. Returns the bytes the applied records cover.
template <class Apply>
ULONGLONG WalkRecordBatch(const BYTE* buffer, ULONGLONG length, Apply&& apply) {
  ULONGLONG offset = 0;
  while (length - offset >= kDriverRecordHeaderSize) {
    DriverRecord header = ReadRecordHeader(buffer + offset);
    ULONGLONG end = offset + kDriverRecordHeaderSize + header.length;
    if (end > length) break;
    apply(header, buffer + offset + kDriverRecordHeaderSize);
    offset = end;
  }
  return offset;
}

// Why the record's size does not suit its code (too short for what the code carries, or past the
// room of a chunk), or null when it does. A record with a fault is skipped.
const char* RecordSizeFault(const DriverRecord& header, const BYTE* payload);

}  // namespace nfapi

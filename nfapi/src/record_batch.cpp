/*
 * Checks a driver record's declared length against what its code carries: RecordSizeFault returns
 * one of three fixed texts for a mismatch or null when it fits, and codes without a case pass
 * unchecked.
 */
#include "record_batch.h"

#include "nfapi/records.h"

namespace nfapi {

namespace {
constexpr const char* kTooShort = "shorter than its code needs";
constexpr const char* kPastChunkRoom = "past the chunk's room of 131072 bytes";
constexpr const char* kOptionsPastRecord = "its options reach past the record";

// Null when `length` covers `size` bytes, otherwise the too-short text; used by the fixed-size
// connection and packet records.
const char* AtLeast(DWORD length, std::size_t size) { return length >= size ? nullptr : kTooShort; }
}  // namespace

const char* RecordSizeFault(const DriverRecord& header, const BYTE* payload) {
  switch (header.code) {
    case kTcpConnected:
    case kTcpConnectRequest:
      return AtLeast(header.length, sizeof(TcpConnInfo));
    case kUdpCreated:
      return AtLeast(header.length, sizeof(UdpConnInfo));
    case kUdpConnectRequest:
      return AtLeast(header.length, sizeof(UdpConnRequest));
    case kIpReceive:
    case kIpSend:
      return AtLeast(header.length, kIpPacketInfoSize);
    case kTcpReceive:
    case kTcpSend:
      // Stream data has no minimum, only the chunk room as a limit, so a zero-length record
      // passes.
      return header.length <= kMaxDataPayload ? nullptr : kPastChunkRoom;
    case kUdpReceive:
    case kUdpSend: {
      if (header.length < kDatagramDataOffset) return kTooShort;
      // The whole datagram payload (address, options head, options, data) goes into one chunk.
      if (header.length > kMaxDataPayload) return kPastChunkRoom;
      DWORD optionsLength;
      // memcpy reads the count whatever its alignment within the payload.
      std::memcpy(&optionsLength, payload + kDatagramOptionsLengthOffset, sizeof optionsLength);
      // The sum is widened to 64 bits so that a huge optionsLength read from the driver cannot
      // wrap below the record length.
      return ULONGLONG{kDatagramDataOffset} + optionsLength <= header.length ? nullptr : kOptionsPastRecord;
    }
    default:
      return nullptr;
  }
}

}  // namespace nfapi

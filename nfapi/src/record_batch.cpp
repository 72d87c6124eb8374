#include "record_batch.h"

#include "nfapi/records.h"

namespace nfapi {

bool RecordPayloadIsValid(const DriverRecord& header, const BYTE* payload) {
  switch (header.code) {
    case kTcpConnected:
    case kTcpConnectRequest:
      return header.length >= sizeof(TcpConnInfo);
    case kUdpCreated:
      return header.length >= sizeof(UdpConnInfo);
    case kUdpConnectRequest:
      return header.length >= sizeof(UdpConnRequest);
    case kIpReceive:
    case kIpSend:
      return header.length >= kIpPacketInfoSize;
    case kTcpReceive:
    case kTcpSend:
      return header.length <= kMaxDataPayload;
    case kUdpReceive:
    case kUdpSend: {
      if (header.length < kDatagramDataOffset || header.length > kMaxDataPayload) return false;
      DWORD optionsLength;
      std::memcpy(&optionsLength, payload + kDatagramOptionsOffset + 4, sizeof optionsLength);
      return ULONGLONG{kDatagramDataOffset} + optionsLength <= header.length;
    }
    default:
      return true;
  }
}

}  // namespace nfapi

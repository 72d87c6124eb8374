// Applying one driver record: the context changes and an endpoint event is merged into a queue.
#pragma once

#include "driver_record.h"
#include "nfapi/records.h"

namespace nfapi {

// Called by the I/O thread only. A record whose payload does not hold what its code needs is skipped.
void DispatchDriverRecord(const DriverRecord& header, const BYTE* payload);

// Record 28 or 29 from the client: the IP packet goes on.
ResultCode IpPost(int code, const char* packet, int length, const IpPacketInfo* info);

}  // namespace nfapi

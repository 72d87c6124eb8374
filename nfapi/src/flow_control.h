// Suspending an endpoint at the driver while the client holds too much of its data, and
// resuming it once every count is back within its limit (at a count equal to its limit both hold).
#pragma once

#include "contexts.h"
#include "nfapi/records.h"

namespace nfapi {

struct FlowLimits {
  DWORD sendPostBytes;
  DWORD receivePostBytes;
  DWORD sendBytes;     // from the driver, waiting for the handler
  DWORD receiveBytes;  // from the driver, waiting for the handler
};
constexpr FlowLimits kTcpFlowLimits{1048576, 1048576, 262144, 8388608};
constexpr FlowLimits kUdpFlowLimits{1048576, 1048576, 8388608, 8388608};

// Sends record 6/7 (TCP) or 14/15 (UDP) when the state the driver knows changes; the flag follows
// only a record the driver took. Under the global lock.
ResultCode SetTcpFlowState(TcpContext* context, bool suspended);
ResultCode SetUdpFlowState(UdpContext* context, bool suspended);

// After driver data was added: suspend when any count reached its limit.
void SuspendCheck(TcpContext* context);
void SuspendCheck(UdpContext* context);
// At the end of a job: back to the application's own hold when every count is within its limit.
void ResumeCheck(TcpContext* context);
void ResumeCheck(UdpContext* context);

}  // namespace nfapi

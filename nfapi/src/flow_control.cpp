/*
 * Sends suspend and resume records as an endpoint's buffered byte counts cross the limits of
 * flow_control.h. One template serves TCP and UDP contexts, which differ only in record codes and
 * limits.
 */
#include "flow_control.h"

#include "device.h"

namespace nfapi {

namespace {

template <class Context>
bool AnyAtLimit(const Context* c, const FlowLimits& limits) {
  // Any single count at or above its limit suffices; for example, TCP receiveBytes reaching
  // 8388608.
  return c->sendPostBytes >= limits.sendPostBytes || c->receivePostBytes >= limits.receivePostBytes ||
         c->sendBytes >= limits.sendBytes || c->receiveBytes >= limits.receiveBytes;
}

template <class Context>
bool AllWithinLimits(const Context* c, const FlowLimits& limits) {
  return c->sendPostBytes <= limits.sendPostBytes && c->receivePostBytes <= limits.receivePostBytes &&
         c->sendBytes <= limits.sendBytes && c->receiveBytes <= limits.receiveBytes;
}

template <class Context>
ResultCode SetFlowState(Context* context, bool suspended, int suspendCode, int resumeCode) {
  // No record is sent when the driver already has this state. The flag changes only after the
  // driver took the record, so a failed send is retried at the next check.
  if (suspended == context->flowSuspended) return kSuccess;
  ResultCode result = SendRecord(suspended ? suspendCode : resumeCode, context->id);
  if (result == kSuccess) context->flowSuspended = suspended;
  return result;
}

}  // namespace

ResultCode SetTcpFlowState(TcpContext* context, bool suspended) {
  return SetFlowState(context, suspended, kTcpSuspend, kTcpResume);
}
ResultCode SetUdpFlowState(UdpContext* context, bool suspended) {
  return SetFlowState(context, suspended, kUdpSuspend, kUdpResume);
}

void SuspendCheck(TcpContext* context) {
  if (AnyAtLimit(context, kTcpFlowLimits)) SetTcpFlowState(context, true);
}
void SuspendCheck(UdpContext* context) {
  if (AnyAtLimit(context, kUdpFlowLimits)) SetUdpFlowState(context, true);
}
void ResumeCheck(TcpContext* context) {
  // Resuming sets the state to the application's own hold, so an endpoint the application
  // suspended stays suspended.
  if (AllWithinLimits(context, kTcpFlowLimits)) SetTcpFlowState(context, context->appSuspended);
}
void ResumeCheck(UdpContext* context) {
  if (AllWithinLimits(context, kUdpFlowLimits)) SetUdpFlowState(context, context->appSuspended);
}

}  // namespace nfapi

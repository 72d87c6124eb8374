// The two jobs: an inbound job calls the handler with an endpoint's merged events, an outbound
// job hands the endpoint's posted data to the driver.
#pragma once

#include "driver_record.h"
#include "thread_job.h"

namespace nfapi {

class NFEvent final : public ThreadJob {
 public:
  NFEvent(EndpointKind kind, ULONGLONG id, DWORD bits) : kind(kind), id(id), bits(bits) {}
  void Execute() override;

  EndpointKind kind;
  ULONGLONG id;
  DWORD bits;  // bit n: a record or event of code n

 private:
  void ExecuteTcp();
  void ExecuteUdp();
};

class NFEventOut final : public ThreadJob {
 public:
  NFEventOut(EndpointKind kind, ULONGLONG id, DWORD bits) : kind(kind), id(id), bits(bits) {}
  void Execute() override;

  EndpointKind kind;
  ULONGLONG id;
  DWORD bits;

 private:
  void ExecuteTcp();
  void ExecuteUdp();
};

constexpr DWORD EventBit(int code) { return 1u << code; }

}  // namespace nfapi

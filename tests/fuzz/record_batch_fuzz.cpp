// A batch of driver records as the client's I/O thread applies it, and the events it queued run
// as the worker pools run them, with a handler that reads every byte it is handed. The first 8
// bytes are the count the driver's read brings; the rest is the inbound buffer. There is no
// device: what the client would write back to the driver fails as it does once the driver is gone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client_state.h"
#include "io_thread.h"
#include "nfapi/event_handler.h"
#include "thread_job.h"

namespace {

using namespace nfapi;

// Touches all it is given, so that a length reaching past the data is a read past it.
class ReadingHandler : public NF_EventHandler, public IpEventHandler {
 public:
  void ThreadStart() override {}
  void ThreadEnd() override {}
  void TcpConnectRequest(ULONGLONG, TcpConnInfo* info) override { Touch(info, sizeof *info); }
  void TcpConnected(ULONGLONG, TcpConnInfo* info) override { Touch(info, sizeof *info); }
  void TcpClosed(ULONGLONG, TcpConnInfo* info) override { Touch(info, sizeof *info); }
  void TcpReceive(ULONGLONG, const char* data, int length) override { Touch(data, length); }
  void TcpSend(ULONGLONG, const char* data, int length) override { Touch(data, length); }
  void TcpCanReceive(ULONGLONG) override {}
  void TcpCanSend(ULONGLONG) override {}
  void UdpCreated(ULONGLONG, UdpConnInfo* info) override { Touch(info, sizeof *info); }
  void UdpConnectRequest(ULONGLONG, UdpConnRequest* request) override { Touch(request, sizeof *request); }
  void UdpClosed(ULONGLONG, UdpConnInfo* info) override { Touch(info, sizeof *info); }
  void UdpReceive(ULONGLONG, const unsigned char* address, const char* data, int length, UdpOptions* options) override {
    Datagram(address, data, length, options);
  }
  void UdpSend(ULONGLONG, const unsigned char* address, const char* data, int length, UdpOptions* options) override {
    Datagram(address, data, length, options);
  }
  void UdpCanReceive(ULONGLONG) override {}
  void UdpCanSend(ULONGLONG) override {}
  void IpReceive(const char* packet, int length, IpPacketInfo* info) override {
    Touch(packet, length);
    Touch(info, sizeof *info);
  }
  void IpSend(const char* packet, int length, IpPacketInfo* info) override { IpReceive(packet, length, info); }

 private:
  void Touch(const void* data, long length) {
    if (length < 0) __builtin_trap();
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (long i = 0; i < length; ++i) sum_ += bytes[i];
  }
  void Datagram(const unsigned char* address, const char* data, int length, UdpOptions* options) {
    Touch(address, kSocketAddressSize);
    Touch(data, length);
    if (options) Touch(options, static_cast<long>(kUdpOptionsHeadSize + options->optionsLength));
  }
  unsigned sum_ = 0;
};

ReadingHandler g_handler;

// The workers' loop, run here: each job the queue hands out, until it has none.
void RunQueuedJobs(ThreadJobSource& queue) {
  for (int i = 0; i < 100000; ++i) {
    ThreadJob* job = queue.GetNextJob();
    if (!job) return;
    job->Execute();
    queue.JobFinished(job);
  }
  __builtin_trap();  // a queue that never runs dry
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // This thread plays the I/O thread and the workers.
  MarkClientThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(ULONGLONG)) return 0;
  ULONGLONG count;
  std::memcpy(&count, data, sizeof count);
  std::vector<BYTE> inbound(data + sizeof count, data + size);

  ClientState& client = Client();
  {
    AutoLock lock(client.globalLock);
    client.tcp.Open();
    client.udp.Open();
    client.initialised = true;
    client.handler = &g_handler;
    // Odd counts give the IP packets to a handler, even ones post them back.
    client.ipHandler = (count >> 32) & 1 ? &g_handler : nullptr;
    client.inboundBuffer = inbound.data();
    client.inboundLength = inbound.size();
  }
  ApplyRecordBatch(client, count);
  RunQueuedJobs(client.inbound);
  RunQueuedJobs(client.outbound);

  // As the client's shutdown leaves it, so that the next batch starts from nothing.
  client.inbound.Clear();
  client.outbound.Clear();
  AutoLock lock(client.globalLock);
  client.handler = nullptr;
  client.ipHandler = nullptr;
  client.inboundBuffer = nullptr;
  client.inboundLength = 0;
  client.initialised = false;
  client.tcp.Close(client.pool);
  client.udp.Close(client.pool);
  client.pool.Destroy();
  return 0;
}

/*
 * Turns a tapped program's connect into the driver's connect-request record and waits on the
 * record log for the client's answer. The endpoint goes into the shared Endpoints table under a
 * fresh TCP id, and owners_ keeps the program of each id asked of the client. Established and Gone
 * act only on ids in owners_, and ProcessEnded closes every id of a program that ended.
 */
#include "tap_tcp_connects.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "socket_address.h"

namespace kestrixd {

using kestrixtap::MakeReply;
using kestrixtap::Verdict;

void TapTcpConnects::AskConnect(pid_t pid, const kestrixtap::Request& request, Answer answer) {
  TcpConnInfo info{};
  // No rule filters this connect: the program goes on as without the tap, and no endpoint or
  // record is made.
  if (!records_.Filtered(kProtocolTcp, kFlagConnectRequest, pid, request.local, request.remote, info.filteringFlags))
    return answer(MakeReply(Verdict::kPass));
  info.processId = static_cast<std::uint32_t>(pid);
  info.direction = kOutbound;
  std::memcpy(info.localAddress, request.local, kAddressSize);
  std::memcpy(info.remoteAddress, request.remote, kAddressSize);
  info.addressFamily = AddressFamily(info.remoteAddress);
  Endpoints& endpoints = records_.Known();
  // Ids come from the shared counter: a nextTcp of 7 gives this connect 7 and leaves 8 for the
  // next.
  std::uint64_t id = endpoints.nextTcp++;
  TcpEndpoint endpoint{info, {}};
  std::memcpy(endpoint.bound, info.localAddress, kAddressSize);
  endpoints.tcp[id] = endpoint;
  // The device could not take the record, so the endpoint is removed again and no entry outlives a
  // request the client never saw.
  if (!records_.Deliver(kTcpConnectRequest, id, &info, sizeof info)) {
    endpoints.tcp.erase(id);
    return answer(MakeReply(Verdict::kPass));
  }
  owners_[id] = pid;
  // A client that does not answer in time lets the connection go where it was going.
  log_.WaitAnswer(kTcpConnectRequest, id, std::chrono::milliseconds(records_.CurrentSettings().tapAnswerMs),
                  [this, id, answer = std::move(answer)](const nlohmann::json& answered) {
                    // A pass carrying the id, so the program can name the connection later; it
                    // stands when the answer is not ok or the endpoint is gone.
                    kestrixtap::Reply reply = MakeReply(Verdict::kPass, id);
                    auto endpoint = records_.Known().tcp.find(id);
                    if (answered.value("ok", false) && endpoint != records_.Known().tcp.end()) {
                      const TcpConnInfo& changed = endpoint->second.info;
                      // The endpoint as it stands after the answer decides: its block flag aborts
                      // the connect, otherwise the program connects to the remote address it now
                      // holds.
                      Verdict verdict = (changed.filteringFlags & kFlagBlock) ? Verdict::kAbort : Verdict::kConnect;
                      reply.verdict = static_cast<std::uint32_t>(verdict);
                      std::memcpy(reply.remote, changed.remoteAddress, kAddressSize);
                    }
                    answer(reply);
                  });
}

void TapTcpConnects::Established(pid_t pid, const kestrixtap::Request& request) {
  std::uint64_t id = request.id;  // a copy: a packed field is no place for a reference
  auto endpoint = records_.Known().tcp.find(id);
  // Only connects asked of the client are reported; a passed connect or an unknown id is ignored.
  if (endpoint == records_.Known().tcp.end() || !owners_.count(id)) return;
  // The record names the connection as it now stands: the program's own process, the local
  // address the system gave it and where it connects.
  TcpConnInfo& info = endpoint->second.info;
  info.processId = static_cast<std::uint32_t>(pid);
  std::memcpy(info.localAddress, request.local, kAddressSize);
  std::memcpy(info.remoteAddress, request.remote, kAddressSize);
  std::memcpy(endpoint->second.bound, request.local, kAddressSize);
  records_.Deliver(kTcpConnected, id, &info, sizeof info);
}

void TapTcpConnects::Gone(std::uint64_t id) {
  auto owner = owners_.find(id);
  if (owner == owners_.end()) return;
  records_.Deliver(kTcpClosed, id, nullptr, 0);
  records_.Known().tcp.erase(id);
  owners_.erase(owner);
}

void TapTcpConnects::ProcessEnded(pid_t pid) {
  std::vector<std::uint64_t> ended;
  for (const auto& [id, owner] : owners_)
    if (owner == pid) ended.push_back(id);
  for (std::uint64_t id : ended) Gone(id);
}

}  // namespace kestrixd

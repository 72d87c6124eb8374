/*
 * Steps the client through the greeting, an optional login and the command. It picks the reply
 * kind to collect from what it awaits, and turns each complete reply into the next message, Ready
 * or Refused.
 */
#include "Socks5Handshake.h"

#include <utility>

#include "Socks5Messages.h"

namespace Socks5 {

namespace {
constexpr BYTE kNoAcceptableMethod = 0xff;
}  // namespace

std::string Handshake::Begin(const std::string& user, const std::string& password, std::string command) {
  m_user = user;
  m_password = password;
  m_command = std::move(command);
  m_collector.Reset();
  m_awaiting = Awaiting::Method;
  return Greeting(m_user);
}

Handshake::Outcome Handshake::Feed(const BYTE* data, size_t length, size_t& consumed, std::string& message) {
  consumed = 0;
  // Before Begin, or after Ready or Refused, nothing is taken and consumed stays 0.
  if (m_awaiting == Awaiting::Nothing) return Outcome::NeedMore;
  ReplyKind kind = m_awaiting == Awaiting::Method  ? ReplyKind::Method
                   : m_awaiting == Awaiting::Login ? ReplyKind::Authentication
                                                   : ReplyKind::Command;
  ParseResult result = m_collector.Collect(kind, data, length, consumed);
  if (result == ParseResult::NeedMore) return Outcome::NeedMore;
  BYTE code = m_collector.Get().code;
  // No method the server accepts ends the set-up there: the protocol has the client close.
  if (result == ParseResult::Bad || (kind == ReplyKind::Method ? code == kNoAcceptableMethod : code != kReplySucceeded)) {
    m_awaiting = Awaiting::Nothing;
    return Outcome::Refused;
  }
  // The login goes only when a user is set: a server that picks user and password for an empty
  // user gets the command next.
  if (kind == ReplyKind::Method && code == kMethodUserPassword && !m_user.empty()) {
    m_awaiting = Awaiting::Login;
    message = Authentication(m_user, m_password);
    return Outcome::Send;
  }
  if (kind != ReplyKind::Command) {
    m_awaiting = Awaiting::Command;
    message = m_command;
    return Outcome::Send;
  }
  m_awaiting = Awaiting::Nothing;
  return Outcome::Ready;
}

}  // namespace Socks5

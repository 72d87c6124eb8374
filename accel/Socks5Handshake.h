// The client's side of one SOCKS5 set-up (RFC 1928, with RFC 1929's user and password method):
// the greeting, the login when the server picks it, then one command, CONNECT or UDP ASSOCIATE.
// Both local proxies run their set-up through it. It knows nothing of sockets: it says what to
// send next and is fed the server's bytes as they arrive, however the writes and reads cut them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "Socks5ReplyCollector.h"

namespace Socks5 {

// How long the proxies give a set-up, the connect to the server included, in milliseconds: a
// stalled server, or a destination that never answers it, holds nothing longer.
constexpr DWORD kSetupTimeout = 10000;

class Handshake {
 public:
  enum class Outcome { NeedMore, Send, Ready, Refused };

  // Starts a set-up afresh and returns the greeting, the first message to send. The command is
  // sent once the server has accepted a method (and the login, where it asked for one).
  std::string Begin(const std::string& user, const std::string& password, std::string command);
  // Takes from data what belongs to the reply awaited; consumed counts it. NeedMore: all of data
  // was taken. Send: `message` goes to the server next, and the bytes past consumed belong to
  // the reply to it. Ready: the command succeeded (CommandReply()); the bytes past consumed are
  // the first that follow the set-up. Refused: the server turned the set-up down (method FF, "no
  // acceptable methods"; a failed login or command) or sent bytes that are no reply. After Ready
  // or Refused nothing more is taken.
  Outcome Feed(const BYTE* data, size_t length, size_t& consumed, std::string& message);
  // Feeds data through Feed, handing each message to send at once to `send`, which returns false
  // when the message could not go or the set-up ended with it. NeedMore, Ready or Refused as Feed
  // returns them, consumed counting all that was taken; Send when `send` returned false.
  template <class SendMessage>
  Outcome FeedAll(const BYTE* data, size_t length, size_t& consumed, SendMessage&& send) {
    consumed = 0;
    for (;;) {
      size_t used = 0;
      std::string message;
      Outcome outcome = Feed(data + consumed, length - consumed, used, message);
      consumed += used;
      if (outcome != Outcome::Send) return outcome;
      if (!send(message)) return Outcome::Send;
    }
  }
  // Between Begin and Ready or Refused.
  bool Running() const { return m_awaiting != Awaiting::Nothing; }
  const Reply& CommandReply() const { return m_collector.Get(); }

 private:
  enum class Awaiting { Nothing, Method, Login, Command };

  Awaiting m_awaiting = Awaiting::Nothing;
  std::string m_user;
  std::string m_password;
  std::string m_command;
  ReplyCollector m_collector;
};

}  // namespace Socks5

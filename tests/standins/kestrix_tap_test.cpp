// kestrixd's side of the connection tap, with this test as the device's client: a tapped python3
// program's connects and datagrams arrive as the driver's records, with the program's real process
// id, and what the client answers is carried out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"
#include "loopback_peers.h"
#include "test_support.h"

namespace kestrixd_test {
namespace {

using testsupport::WaitUntil;

std::uint16_t Swapped(std::uint16_t port) { return static_cast<std::uint16_t>(port << 8 | port >> 8); }

// An 83-byte rule for the protocol, outbound, giving flags.
Bytes Rule(std::int32_t protocol, std::uint32_t flags) {
  Bytes rule(83, 0);
  Put<std::int32_t>(rule, 0, protocol);
  rule[8] = 2;
  Put<std::uint32_t>(rule, 79, flags);
  return rule;
}

// A 28-byte socket address field: family 2 with 4 address bytes, or 23 with 16.
Bytes Field(const Bytes& ip, std::uint16_t port) {
  Bytes field(28, 0);
  Put<std::uint16_t>(field, 0, ip.size() == 4 ? 2 : 23);
  Put<std::uint16_t>(field, 2, Swapped(port));
  std::copy(ip.begin(), ip.end(), field.begin() + (ip.size() == 4 ? 4 : 8));
  return field;
}

std::uint16_t PortOf(const Bytes& payload, size_t fieldAt) { return Swapped(Get<std::uint16_t>(payload, fieldAt + 2)); }

struct DriverRecord {
  std::int32_t code;
  std::uint64_t id;
  Bytes payload;
};

std::vector<std::string> Tapped(std::vector<std::string> argv) {
  argv.insert(argv.begin(), KestrixdPath().substr(0, KestrixdPath().rfind('/')) + "/kestrix-run");
  return argv;
}

class Tap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.Running());
    ASSERT_TRUE(client_.Open());
    ASSERT_TRUE(client_.Map());
  }
  void Write(std::int32_t code, std::uint64_t id, const Bytes& payload) {
    DWORD written = 0;
    ASSERT_TRUE(client_.WriteRecord(Record(code, id, payload), written));
    EXPECT_EQ(written, 8u);
  }
  // The next record from the driver, reading batches as they come.
  bool Next(DriverRecord& record, DWORD waitMs = kLongWaitMs) {
    while (pending_.empty()) {
      Bytes batch;
      if (!client_.ReadBatch(batch, nullptr, waitMs)) return false;
      for (size_t at = 0; at + 16 <= batch.size();) {
        std::uint32_t length = Get<std::uint32_t>(batch, at + 12);
        pending_.push_back({Get<std::int32_t>(batch, at), Get<std::uint64_t>(batch, at + 4),
                            Bytes(batch.begin() + at + 16, batch.begin() + at + 16 + length)});
        at += 16 + length;
      }
    }
    record = pending_.front();
    pending_.erase(pending_.begin());
    return true;
  }
  testsupport::TempFolder folder_{"parvo-tap"};
  Kestrixd driver_;
  DeviceClient client_{driver_.DevicePath()};
  std::vector<DriverRecord> pending_;
};

// Connects to the port and prints the first bytes that come.
constexpr const char* kTcpClient = R"(
import socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
print(s.recv(16).decode(), flush=True)
s.close()
)";

// Connects to host and port and prints the first bytes that come, where the socket says it is
// connected to, and its own address.
constexpr const char* kNamingTcpClient = R"(
import socket, sys
s = socket.socket(getattr(socket, sys.argv[1]))
s.connect((sys.argv[2], int(sys.argv[3])))
print(s.recv(16).decode(), s.getpeername()[0], s.getpeername()[1], s.getsockname()[0], flush=True)
s.close()
)";

struct RedirectCase {
  const char* name;
  const char* family;
  const char* asked;     // where the program connects, and its own address there
  Bytes answeredIp;      // where the client sends it: a server on 127.0.0.1
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class TapRedirects : public Tap, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TapRedirects, AConnectIsAskedAboutAndGoesUnnoticedWhereTheClientAnswers) {
  const RedirectCase& c = GetParam();
  peers::TcpServer asked(c.asked, [](int fd) { peers::SendAll(fd, "asked"); });
  peers::TcpServer answered("127.0.0.1", [](int fd) { peers::SendAll(fd, "answered"); });
  Write(17, 0, Rule(6, 0x10));
  testsupport::ChildProcess program(
      Tapped({"python3", "-c", kNamingTcpClient, c.family, c.asked, std::to_string(asked.Port())}), folder_.Path());
  DriverRecord request;
  // A program that went untapped prints what the asked server sent.
  ASSERT_TRUE(Next(request)) << "no record; the program printed: " << program.Output() << program.Errors();
  ASSERT_EQ(request.code, 19);
  EXPECT_EQ(Get<std::uint32_t>(request.payload, 0), 0x10u);
  EXPECT_EQ(Get<std::uint32_t>(request.payload, 4), static_cast<std::uint32_t>(program.Pid()));
  EXPECT_EQ(PortOf(request.payload, 39), asked.Port());
  EXPECT_NE(PortOf(request.payload, 11), 0);  // bound before it is asked about
  Bytes answer = request.payload;
  Bytes answeredField = Field(c.answeredIp, answered.Port());
  std::copy(answeredField.begin(), answeredField.end(), answer.begin() + 39);
  Write(19, request.id, answer);

  DriverRecord established, closed;
  ASSERT_TRUE(Next(established));
  EXPECT_EQ(established.code, 0);
  EXPECT_EQ(established.id, request.id);
  EXPECT_EQ(Get<std::uint32_t>(established.payload, 4), static_cast<std::uint32_t>(program.Pid()));
  EXPECT_EQ(PortOf(established.payload, 39), answered.Port());
  ASSERT_TRUE(Next(closed));
  EXPECT_EQ(closed.code, 1);
  EXPECT_EQ(closed.id, request.id);
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  // The program reads what the client's choice sends, but sees its connection as it asked for it.
  EXPECT_EQ(program.Output(), std::string("answered ") + c.asked + " " + std::to_string(asked.Port()) + " " +
                                  c.asked + "\n");
}

TEST_F(Tap, AConnectNoRuleIndicatesOrNoAnswerComesForGoesUnchanged) {
  peers::TcpServer server("127.0.0.1", [](int fd) { peers::SendAll(fd, "direct"); });
  auto run = [&] {
    auto result = testsupport::Run(Tapped({"python3", "-c", kTcpClient, std::to_string(server.Port())}),
                                   folder_.Path());
    return result.output;
  };
  EXPECT_EQ(run(), "direct\n");  // no rule: nothing is asked
  DriverRecord record;
  EXPECT_FALSE(Next(record, 200));

  Write(17, 0, Rule(6, 0x10));
  ASSERT_TRUE(driver_.Control({{"cmd", "set"}, {"tap-answer-ms", 100}})["ok"].get<bool>());
  EXPECT_EQ(run(), "direct\n");  // asked, never answered
  ASSERT_TRUE(Next(record));
  EXPECT_EQ(record.code, 19);
}

// Sends one datagram to port 9, where nothing listens, and reports what arrives at a socket of its
// own and then at the sending socket: the client's datagram, and one the client sends on to the
// socket itself, spread over three buffers.
constexpr const char* kUdpClient = R"(
import socket, sys
family, loopback = getattr(socket, sys.argv[1]), sys.argv[2]
z = socket.socket(family, socket.SOCK_DGRAM)
z.bind((loopback, 0))
z.settimeout(10)
print(z.getsockname()[1], flush=True)
s = socket.socket(family, socket.SOCK_DGRAM)
s.settimeout(10)
s.sendto(b'out', (loopback, 9))
data, source = z.recvfrom(100)
print('sent on', data.decode(), source[1] == s.getsockname()[1], flush=True)
data, source = s.recvfrom(100)
print('injected', data.decode(), source[0], source[1], flush=True)
parts = [bytearray(5), bytearray(50), bytearray(100)]
length, _, _, source = s.recvmsg_into(parts)
print('spread', length, b''.join(parts)[:length] == bytes(range(60)), source[1] == s.getsockname()[1], flush=True)
s.close()
)";

struct FamilyCase {
  const char* name;
  const char* family;
  const char* loopback;
  Bytes loopbackIp;
  Bytes sourceIp;  // where the injected datagram says it comes from
  const char* sourceText;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class TapFamilies : public Tap, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(TapFamilies, ADatagramIsHandedOverAndTheClientsDatagramsReachTheProgram) {
  const FamilyCase& c = GetParam();
  Write(17, 0, Rule(17, 0x2));
  testsupport::ChildProcess program(Tapped({"python3", "-c", kUdpClient, c.family, c.loopback}), folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find('\n') != std::string::npos; })) << program.Errors();
  std::uint16_t ownPort = static_cast<std::uint16_t>(std::stoi(program.Output()));

  DriverRecord created, datagram;
  ASSERT_TRUE(Next(created));
  ASSERT_EQ(created.code, 8);
  EXPECT_EQ(Get<std::uint32_t>(created.payload, 0), static_cast<std::uint32_t>(program.Pid()));
  EXPECT_EQ(Get<std::uint16_t>(created.payload, 4), c.loopbackIp.size() == 4 ? 2 : 23);
  EXPECT_NE(PortOf(created.payload, 6), 0);
  ASSERT_TRUE(Next(datagram));
  ASSERT_EQ(datagram.code, 11);
  EXPECT_EQ(datagram.id, created.id);
  EXPECT_TRUE(std::equal(datagram.payload.begin(), datagram.payload.begin() + 28, Field(c.loopbackIp, 9).begin()));
  EXPECT_EQ(std::string(datagram.payload.begin() + 36, datagram.payload.end()), "out");

  // Sent on to the program's other socket: it leaves from the program's own.
  Bytes onwards = Field(c.loopbackIp, ownPort);
  onwards.resize(36, 0);
  onwards.insert(onwards.end(), {'o', 'u', 't'});
  Write(11, created.id, onwards);
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find("sent on") != std::string::npos; }));
  EXPECT_NE(program.Output().find("sent on out True\n"), std::string::npos) << program.Output();

  // Injected: it comes from the address the client names, and the driver can take the next one.
  Bytes injected = Field(c.sourceIp, 53);
  injected.resize(36, 0);
  injected.insert(injected.end(), {'i', 'n'});
  Write(10, created.id, injected);
  // Sent on to the program's socket itself: no datagram of the client's, so it keeps every byte.
  Bytes toItself = Field(c.loopbackIp, PortOf(created.payload, 6));
  toItself.resize(36, 0);
  for (int i = 0; i < 60; ++i) toItself.push_back(static_cast<std::uint8_t>(i));
  Write(11, created.id, toItself);
  DriverRecord canReceive, closed;
  ASSERT_TRUE(Next(canReceive));
  EXPECT_EQ(canReceive.code, 12);
  EXPECT_EQ(canReceive.id, created.id);
  ASSERT_TRUE(Next(closed));
  EXPECT_EQ(closed.code, 9);
  EXPECT_EQ(closed.id, created.id);
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  EXPECT_NE(program.Output().find(std::string("injected in ") + c.sourceText + " 53\n"), std::string::npos)
      << program.Output();
  EXPECT_NE(program.Output().find("spread 60 True True\n"), std::string::npos) << program.Output();
}

// Sends each word to the echo, the first at once and each other one when a datagram comes to its
// socket, and prints what the echo sends back (but for the last word) with the socket's port.
constexpr const char* kEchoedClient = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(20)
echo, words = ('127.0.0.1', int(sys.argv[1])), sys.argv[2:]
for i, word in enumerate(words):
    if i:
        s.recvfrom(100)
    s.sendto(word.encode(), echo)
    if i + 1 < len(words):
        print('echoed', s.recvfrom(100)[0].decode(), s.getsockname()[1], flush=True)
)";

void SendTo(std::uint16_t port, const std::string& text) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
}

// Holds the process stopped while it lives.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

TEST_F(Tap, DatagramsTheRulesLetPassGoWithoutAskingAgainUntilTheRulesChange) {
  peers::UdpEcho echo;
  testsupport::ChildProcess program(
      Tapped({"python3", "-c", kEchoedClient, std::to_string(echo.Port()), "first", "second", "third"}), folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find("echoed first") != std::string::npos; }))
      << program.Errors();
  const std::uint16_t programPort = static_cast<std::uint16_t>(std::stoi(program.Output().substr(13)));

  {
    // kestrixd could not answer now; the tap gives it far longer than this before it goes on
    // without it.
    Stopped asleep(driver_.Pid());
    SendTo(programPort, "go");
    EXPECT_TRUE(WaitUntil([&] { return program.Output().find("echoed second") != std::string::npos; },
                          std::chrono::milliseconds(1500)))
        << "the tap asked a stopped kestrixd about a destination its rules let pass";
  }
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find("echoed second") != std::string::npos; }));

  // A rule that takes them: the next datagram is asked about, and taken.
  Write(17, 0, Rule(17, 0x2));
  SendTo(programPort, "go");
  DriverRecord created, datagram;
  ASSERT_TRUE(Next(created));
  EXPECT_EQ(created.code, 8);
  ASSERT_TRUE(Next(datagram));
  EXPECT_EQ(datagram.code, 11);
  EXPECT_EQ(std::string(datagram.payload.begin() + 36, datagram.payload.end()), "third");
}

// Sends the first word to the echo; once a datagram comes to its socket, the next words one after
// another, and says so; once another comes, the last word, and prints what comes back.
constexpr const char* kPostingClient = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(60)
echo, words = ('127.0.0.1', int(sys.argv[1])), sys.argv[2:]
s.sendto(words[0].encode(), echo)
print(s.getsockname()[1], flush=True)
s.recvfrom(100)
for word in words[1:-1]:
    s.sendto(word.encode(), echo)
print('sent', flush=True)
s.recvfrom(100)
s.sendto(words[-1].encode(), echo)
print('echoed', s.recvfrom(100)[0].decode(), flush=True)
)";

std::string DataOf(const DriverRecord& datagram) {
  return datagram.payload.size() < 36 ? "" : std::string(datagram.payload.begin() + 36, datagram.payload.end());
}

TEST_F(Tap, AKnownSocketsDatagramsGoWithoutWaitingForAnAnswerAndInOrder) {
  peers::UdpEcho echo;
  Write(17, 0, Rule(17, 0x2));
  testsupport::ChildProcess program(Tapped({"python3", "-c", kPostingClient, std::to_string(echo.Port()), "first",
                                            "second", "third", "fourth", "last"}),
                                    folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find('\n') != std::string::npos; })) << program.Errors();
  const std::uint16_t programPort = static_cast<std::uint16_t>(std::stoi(program.Output()));
  DriverRecord created, first;
  ASSERT_TRUE(Next(created));
  ASSERT_EQ(created.code, 8);
  ASSERT_TRUE(Next(first));
  EXPECT_EQ(DataOf(first), "first");

  {
    // kestrixd answers nothing now, and the client, this test, reads nothing: the program's
    // sends are to go on all the same, and their datagrams to wait for kestrixd.
    Stopped asleep(driver_.Pid());
    SendTo(programPort, "go");
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("sent\n") != std::string::npos; })) << program.Errors();
  }
  for (const char* word : {"second", "third", "fourth"}) {
    DriverRecord datagram;
    ASSERT_TRUE(Next(datagram)) << "no datagram " << word;
    EXPECT_EQ(datagram.code, 11);
    EXPECT_EQ(datagram.id, created.id);
    EXPECT_EQ(DataOf(datagram), word);
  }

  // No rule takes the socket's datagrams any more: kestrixd sends them from the program's socket.
  Write(18, 0, {});
  SendTo(programPort, "go");
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  EXPECT_NE(program.Output().find("echoed last\n"), std::string::npos) << program.Output();
}

// Sends the count of numbered datagrams from one socket, then one from another (which kestrixd
// answers only once it has read the first socket's), and prints the first socket's port; once a
// datagram comes to it, sends 'last' from it.
constexpr const char* kFloodingClient = R"(
import socket, sys
to, count = ('127.0.0.1', 9), int(sys.argv[1])
s, other = (socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2))
for i in range(count):
    s.sendto(str(i).encode(), to)
other.sendto(b'other', to)
print(s.getsockname()[1], flush=True)
s.settimeout(60)
s.recvfrom(100)
s.sendto(b'last', to)
)";

TEST_F(Tap, ASocketsDatagramsBeyondWhatTheDriverHoldsForTheClientAreDropped) {
  constexpr int kHeld = 256;  // what kestrixd holds of one socket's datagrams for the client
  Write(17, 0, Rule(17, 0x2));
  testsupport::ChildProcess program(Tapped({"python3", "-c", kFloodingClient, "1000"}), folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find('\n') != std::string::npos; })) << program.Errors();
  const std::uint16_t programPort = static_cast<std::uint16_t>(std::stoi(program.Output()));

  // The client read nothing meanwhile: what it gets now is the flood's start, in order.
  DriverRecord created, record;
  ASSERT_TRUE(Next(created));
  ASSERT_EQ(created.code, 8);
  std::vector<int> numbers;
  while (Next(record) && record.id == created.id) {
    EXPECT_EQ(record.code, 11);
    numbers.push_back(std::stoi(DataOf(record)));
  }
  EXPECT_EQ(record.code, 8) << "the other socket";
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_LE(numbers.size(), static_cast<size_t>(kHeld));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());

  // Handed to the client, they make room again.
  SendTo(programPort, "go");
  DriverRecord other, last;
  ASSERT_TRUE(Next(other));
  EXPECT_EQ(DataOf(other), "other");
  ASSERT_TRUE(Next(last));
  EXPECT_EQ(last.id, created.id);
  EXPECT_EQ(DataOf(last), "last");
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
}

TEST_F(Tap, AProgramSendingFromASignalHandlerToo) {
  // The handler interrupts the program's own sends on the same socket, in the tap's code too.
  testsupport::ChildProcess program(Tapped({TAP_STRESS, "signals", "20000", "200"}), folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(60)))
      << "still sending: " << program.Output();
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  EXPECT_NE(program.Output().find("handler some\n"), std::string::npos) << program.Output();
}

// A child that closes the socket it inherited, between two datagrams of its parent.
constexpr const char* kForkingClient = R"(
import os, socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b'one', ('127.0.0.1', 9))
child = os.fork()
if child == 0:
    s.close()
    os._exit(0)
os.waitpid(child, 0)
s.sendto(b'two', ('127.0.0.1', 9))
s.close()
)";

TEST_F(Tap, AChildClosingAnInheritedSocketLeavesTheEndpointToItsParent) {
  Write(17, 0, Rule(17, 0x2));
  auto program = testsupport::Run(Tapped({"python3", "-c", kForkingClient}), folder_.Path());
  EXPECT_EQ(program.exitCode, 0) << program.errors;
  std::vector<std::int32_t> codes;
  std::set<std::uint64_t> ids;
  for (DriverRecord record; codes.size() < 4 && Next(record);) {
    codes.push_back(record.code);
    ids.insert(record.id);
  }
  EXPECT_EQ(codes, (std::vector<std::int32_t>{8, 11, 11, 9}));
  EXPECT_EQ(ids.size(), 1u);
}

// Sends a datagram to the echo and forks; the parent ends at once, and the child, once the file
// "go" appears, sends another on the inherited socket and writes what comes back to "echoed".
constexpr const char* kOrphanedSender = R"(
import os, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
echo = ('127.0.0.1', int(sys.argv[1]))
s.sendto(b'parent', echo)
if os.fork() != 0:
    os._exit(0)
for _ in range(600):
    if os.path.exists('go'):
        break
    time.sleep(0.1)
s.settimeout(30)
s.sendto(b'child', echo)
try:
    answer = s.recvfrom(100)[0]
except OSError:
    answer = b'none'
with open('echoed.part', 'wb') as f:
    f.write(answer)
os.rename('echoed.part', 'echoed')
)";

TEST_F(Tap, AChildWhoseParentEndedSendsOnTheInheritedSocket) {
  // kestrixd forgets the socket with the process it was given for: the child's datagram is not
  // to be held for a socket kestrixd no longer has, but goes as without the tap.
  peers::UdpEcho echo;
  Write(17, 0, Rule(17, 0x2));
  auto parent = testsupport::Run(Tapped({"python3", "-c", kOrphanedSender, std::to_string(echo.Port())}),
                                 folder_.Path());
  ASSERT_EQ(parent.exitCode, 0) << parent.errors;
  std::vector<std::int32_t> codes;
  for (DriverRecord record; codes.size() < 3 && Next(record);) codes.push_back(record.code);
  ASSERT_EQ(codes, (std::vector<std::int32_t>{8, 11, 9}));
  testsupport::WriteFile(folder_ / "go", "");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder_ / "echoed"); }, std::chrono::seconds(60)));
  EXPECT_EQ(testsupport::ReadFile(folder_ / "echoed"), "child");
}

// A connect before a fork and one in the child; prints the child's process id.
constexpr const char* kForkingConnector = R"(
import os, socket, sys
port = int(sys.argv[1])
socket.create_connection(('127.0.0.1', port)).close()
child = os.fork()
if child == 0:
    socket.create_connection(('127.0.0.1', port)).close()
    os._exit(0)
os.waitpid(child, 0)
print(child, flush=True)
)";

TEST_F(Tap, AChildIsAskedAboutAsAProcessOfItsOwn) {
  peers::TcpServer server("127.0.0.1", [](int) {});
  Write(17, 0, Rule(6, 0x10));
  ASSERT_TRUE(driver_.Control({{"cmd", "set"}, {"tap-answer-ms", 100}})["ok"].get<bool>());
  auto program = testsupport::Run(Tapped({"python3", "-c", kForkingConnector, std::to_string(server.Port())}),
                                  folder_.Path());
  ASSERT_EQ(program.exitCode, 0) << program.errors;
  std::vector<std::uint32_t> askers;
  for (DriverRecord record; askers.size() < 2 && Next(record);)
    if (record.code == 19) askers.push_back(Get<std::uint32_t>(record.payload, 4));
  ASSERT_EQ(askers.size(), 2u);
  EXPECT_NE(askers[0], askers[1]);
  EXPECT_EQ(askers[1], static_cast<std::uint32_t>(std::stoul(program.output)));
}

TEST_F(Tap, ChildrenForkedWhileOtherThreadsConnect) {
  // A child is a copy of the program at one moment, the tap's table in the middle of a change too.
  testsupport::ChildProcess program(Tapped({TAP_STRESS, "forks", "300"}), folder_.Path());
  ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(60))) << "a child waits for ever";
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  EXPECT_EQ(program.Output(), "forked\n");
}

Bytes Ipv6(std::uint8_t first, std::uint8_t second, std::uint8_t last) {
  Bytes ip(16, 0);
  ip[0] = first, ip[1] = second, ip[15] = last;
  return ip;
}

INSTANTIATE_TEST_SUITE_P(
    EachFamily, TapRedirects,
    ::testing::Values(RedirectCase{"Ipv4", "AF_INET", "127.0.0.1", {127, 0, 0, 1}},
                      // The socket goes to an IPv4-mapped address: the system's own names for it
                      // would be ::ffff:127.0.0.1 at both ends.
                      RedirectCase{"Ipv6ToMappedIpv4", "AF_INET6", "::1",
                                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EachFamily, TapFamilies,
    ::testing::Values(FamilyCase{"Ipv4", "AF_INET", "127.0.0.1", {127, 0, 0, 1}, {203, 0, 113, 5}, "203.0.113.5"},
                      FamilyCase{"Ipv6", "AF_INET6", "::1", Ipv6(0, 0, 1), Ipv6(0x20, 0x01, 5), "2001::5"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrixd_test

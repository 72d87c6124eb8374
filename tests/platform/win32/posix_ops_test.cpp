// The layer's POSIX plumbing: Unix sockets at paths no socket address holds, listeners that are
// private from their first moment, the peer rule, and the executable behind a process.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "win32/posix_ops.h"

extern char** environ;

namespace {

using win32::posix::ConnectUnix;
using win32::posix::ListenPrivate;

struct PathCase {
  const char* name;
  std::size_t folderLength;  // 0: the temporary folder itself
  std::size_t leafLength;
};

class UnixSocketPaths : public ::testing::TestWithParam<PathCase> {};

// Listening, connecting and talking work alike whatever the path's length, and the socket file
// is the owner's alone, whatever the umask says; the private folder it was made in is gone.
TEST_P(UnixSocketPaths, ListenConnectAndTalk) {
  testsupport::TempFolder temp("parvo-posix");
  std::string folder = GetParam().folderLength ? testsupport::MakeLongFolder(temp.Path(), GetParam().folderLength)
                                                : temp.Path();
  std::string path = folder + "/" + std::string(GetParam().leafLength, 's');
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
    mode_t previous = umask(0);
    win32::posix::PrivateListener listener = ListenPrivate(path, type);
    EXPECT_EQ(umask(previous), 0u);
    ASSERT_TRUE(listener) << strerror(errno);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.path() != path;
    EXPECT_EQ(entries, 0u);

    int client = ConnectUnix(path, type);
    ASSERT_GE(client, 0) << strerror(errno);
    int served = accept(listener.Fd(), nullptr, nullptr);
    ASSERT_GE(served, 0);
    EXPECT_TRUE(win32::posix::PeerIsTrusted(served));
    EXPECT_TRUE(win32::posix::PeerIsTrusted(client));
    ASSERT_EQ(send(client, "ping", 4, MSG_NOSIGNAL), 4);
    char reply[8] = {};
    EXPECT_EQ(recv(served, reply, sizeof reply, 0), 4);
    EXPECT_STREQ(reply, "ping");
    EXPECT_TRUE(win32::posix::Answers(path, type));
    close(client);
    close(served);
    // The listener's owner closes it and takes its file away.
    int forgotten = -1, fd = listener.Fd();
    listener.OnClose([&](int closing) { forgotten = fcntl(closing, F_GETFD) >= 0 ? closing : -2; });
    listener = {};
    EXPECT_EQ(forgotten, fd);  // told while the descriptor was still open
    EXPECT_FALSE(win32::posix::Answers(path, type));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(ConnectUnix(folder + "/missing", SOCK_STREAM), -1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnixSocketPaths,
                         ::testing::Values(PathCase{"Short", 0, 8}, PathCase{"LongFolder", 200, 8},
                                           PathCase{"LongFolderAndName", 300, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another user's process may not pass for ours; only root can make one here.
TEST(PeerRule, AProcessOfAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  testsupport::TempFolder temp("parvo-posix");
  std::string path = temp / "peer.sock";
  win32::posix::PrivateListener listener = ListenPrivate(path, SOCK_STREAM);
  ASSERT_TRUE(listener);
  chmod(temp.Path().c_str(), 0755);
  chmod(path.c_str(), 0666);
  // The child makes only system calls: the address is ready before the fork.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    char byte;
    _exit(fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  recv(fd, &byte, 1, 0) >= 0
              ? 0
              : 1);
  }
  ASSERT_GT(child, 0);
  int served = accept(listener.Fd(), nullptr, nullptr);
  ASSERT_GE(served, 0);
  EXPECT_FALSE(win32::posix::PeerIsTrusted(served));
  close(served);
  EXPECT_EQ(testsupport::ReapChild(child, "the client as nobody"), 0);
}

// A program whose file was deleted while it runs still names the path it started from, here and
// in the process's image name.
TEST(ExecutableOf, IsThePathAProcessStartedFromEvenOnceItsFileIsGone) {
  EXPECT_EQ(win32::posix::ExecutableOf(getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
  testsupport::TempFolder temp("parvo-posix");
  std::string program = temp / "sleeper";
  testsupport::CopyExecutable("/bin/sleep", program);
  char* argv[] = {program.data(), const_cast<char*>("30"), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return win32::posix::ExecutableOf(child) == program; }));
  std::filesystem::remove(program);
  EXPECT_EQ(win32::posix::ExecutableOf(child), program);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child));
  ASSERT_NE(process, nullptr);
  char image[MAX_PATH * 4];
  DWORD size = sizeof image;
  ASSERT_TRUE(QueryFullProcessImageNameA(process, 0, image, &size));
  std::string drivePath = "C:" + program;
  for (char& c : drivePath)
    if (c == '/') c = '\\';
  EXPECT_EQ(std::string(image, size), drivePath);
  CloseHandle(process);
  char shortBuffer[6];
  EXPECT_EQ(win32::posix::ExecutableOf(child, shortBuffer, sizeof shortBuffer), 5);
  EXPECT_EQ(std::string(shortBuffer), program.substr(0, 5));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(win32::posix::ExecutableOf(child), "");
}

}  // namespace

// The service control manager over the stand-in system root, starting the real kestrixd.
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "kestrixd_fixture.h"

namespace kestrixd_test {
namespace {

class ServiceManager : public ::testing::Test {
 protected:
  // Asserted here rather than at each use, so a manager that failed to open stops the test before
  // any call takes a null handle.
  void SetUp() override { ASSERT_NE(manager_, nullptr); }
  void TearDown() override {
    // Only tests that create a service set service_, so it may still be null here.
    if (service_) CloseServiceHandle(service_);
    CloseServiceHandle(manager_);
  }

  // The driver service as the client installs it.
  SC_HANDLE Create(DWORD* tag = nullptr) {
    // Stands in for the tag when the caller does not ask for one, since CreateServiceW is always
    // given somewhere to write it here.
    DWORD ignored;
    return CreateServiceW(manager_, u"kestrix", u"kestrix", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                          SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, u"system32\\drivers\\kestrix.sys", u"PNP_TDI",
                          tag ? tag : &ignored, nullptr, nullptr, nullptr);
  }
  DWORD State(SC_HANDLE service) {
    SERVICE_STATUS status{};
    // Returns 0 when the query fails, so a failed query shows as a mismatch against whatever state
    // a test expects.
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
  }

  TempSystemRoot root_;
  SC_HANDLE manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service_ = nullptr;
};

TEST_F(ServiceManager, ASecondCreateFindsTheServiceExisting) {
  DWORD tag = 0;
  service_ = Create(&tag);
  ASSERT_NE(service_, nullptr);
  // A nonzero tag shows the manager assigned one, and the registry check below reads it back.
  EXPECT_NE(tag, 0u);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(OpenServiceA(manager_, "nosuchservice", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The service is its registry key, where the client reads its tag and sets its group.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\kestrix", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD stored = 0, size = sizeof stored;
  EXPECT_EQ(RegQueryValueExA(key, "Tag", nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size), ERROR_SUCCESS);
  EXPECT_EQ(stored, tag);
  char group[16] = {};
  size = sizeof group;
  EXPECT_EQ(RegQueryValueExA(key, "Group", nullptr, nullptr, reinterpret_cast<BYTE*>(group), &size), ERROR_SUCCESS);
  EXPECT_STREQ(group, "PNP_TDI");
  RegCloseKey(key);
}

TEST_F(ServiceManager, StartWithoutTheDriverFileFails) {
  service_ = Create();
  ASSERT_NE(service_, nullptr);
  EXPECT_FALSE(StartServiceA(service_, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(State(service_), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceManager, StartReturnsOnceTheDeviceAcceptsAndTheDriverRunsDetached) {
  ASSERT_TRUE(root_.PlaceDriverFile());
  service_ = Create();
  ASSERT_TRUE(StartServiceA(service_, 0, nullptr)) << GetLastError();
  // The client retries its open once, right after the start: it must succeed at once.
  HANDLE device = CreateFileA("\\\\.\\CtrlSMkestrix", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(device);
  EXPECT_EQ(State(service_), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceA(service_, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  auto drivers = root_.DriverProcesses();
  ASSERT_EQ(drivers.size(), 1u);
  // getsid(0) is the test's own session, so a different session for the driver shows it was
  // started in one of its own.
  EXPECT_NE(getsid(drivers[0]), getsid(0));
  // Zeroed and read with one byte to spare, because readlink writes no terminating null.
  char stream[PATH_MAX] = {};
  std::string link = "/proc/" + std::to_string(drivers[0]) + "/fd/1";
  ASSERT_GT(readlink(link.c_str(), stream, sizeof stream - 1), 0);
  EXPECT_STREQ(stream, "/dev/null");
}

TEST_F(ServiceManager, AStoppedServiceStartsAgain) {
  ASSERT_TRUE(root_.PlaceDriverFile());
  service_ = Create();
  ASSERT_TRUE(StartServiceA(service_, 0, nullptr));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // Stopping ends the kestrixd the service started, so none is left serving this root.
  EXPECT_TRUE(root_.DriverProcesses().empty());
  EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  // As the client finds it on its next run: it exists, is stopped, and is started.
  SC_HANDLE existing = OpenServiceA(manager_, "kestrix", SERVICE_START | SERVICE_QUERY_STATUS);
  ASSERT_NE(existing, nullptr);
  EXPECT_EQ(State(existing), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_TRUE(StartServiceA(existing, 0, nullptr));
  EXPECT_EQ(State(existing), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(ControlService(existing, SERVICE_CONTROL_STOP, &status));  // opened without stop access
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(existing);
}

TEST_F(ServiceManager, DeleteRemovesAStoppedServiceAndMarksARunningOne) {
  ASSERT_TRUE(root_.PlaceDriverFile());
  service_ = Create();
  ASSERT_TRUE(StartServiceA(service_, 0, nullptr));
  // A delete while the service runs only marks it. The second delete and a fresh create both
  // report that mark until the service stops.
  ASSERT_TRUE(DeleteService(service_));
  EXPECT_FALSE(DeleteService(service_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // Stopping the marked service removes it, so it can no longer be opened by name.
  ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(OpenServiceA(manager_, "kestrix", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The old handle is closed before service_ is overwritten, because TearDown closes only the
  // newest.
  CloseServiceHandle(service_);
  service_ = Create();
  ASSERT_NE(service_, nullptr);
  // A stopped service is removed at once, with no mark.
  EXPECT_TRUE(DeleteService(service_));
  EXPECT_EQ(OpenServiceA(manager_, "kestrix", SERVICE_ALL_ACCESS), nullptr);
}

}  // namespace
}  // namespace kestrixd_test

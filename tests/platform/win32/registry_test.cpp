/*
 * Checks the layer's registry over a temporary system root. SetUp creates one key under
 * HKEY_LOCAL_MACHINE and TearDown closes it; the tests write values through that handle and read
 * them back through it or through other handles. They cover round trips of each value type with
 * names matched regardless of case, missing keys and values, size reporting and short buffers,
 * handles limited to the access they were opened for, the rules for deleting keys, and concurrent
 * writers sharing one handle.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "kestrixd_fixture.h"

namespace {

// Its parent, Tcpip6, then holds a subkey, which the deletion test relies on.
constexpr char kKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters";

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // RegCreateKeyExA makes every missing key on the path and tells through disposition_ whether
    // the last key was new; the first test requires REG_CREATED_NEW_KEY, so the key must not
    // linger from an earlier test.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, &disposition_),
              ERROR_SUCCESS);
  }
  // A test that closes key_ itself sets it to null first, so this close does not report on an
  // already closed handle.
  void TearDown() override { RegCloseKey(key_); }

  // As a member, root_ is constructed before SetUp opens the key and destroyed only after TearDown
  // has closed it.
  kestrixd_test::TempSystemRoot root_;
  HKEY key_ = nullptr;
  DWORD disposition_ = 0;
};

// data is the exact byte image stored, terminators included, so the bytes read back must match it
// in length and content.
struct ValueCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

TEST_F(Registry, ValuesOfEveryTypeRoundTripThroughAnotherHandle) {
  EXPECT_EQ(disposition_, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The REG_MULTI_SZ bytes end in two zeros, one closing the string and one closing the list;
  // REG_NONE with no bytes checks a value of length zero.
  const ValueCase cases[] = {
      {"Group", REG_SZ, {'N', 'D', 'I', 'S', 0}},
      {"ImagePath", REG_EXPAND_SZ, {'a', '\\', 'b', 0}},
      {"PNP_TDI", REG_BINARY, {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}},
      {"DisabledComponents", REG_DWORD, {8, 0, 0, 0}},
      {"DependOnService", REG_MULTI_SZ, {'t', 'c', 'p', 'i', 'p', 0, 0}},
      {"Empty", REG_NONE, {}},
  };
  for (auto& value : cases)
    ASSERT_EQ(RegSetValueExA(key_, value.name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS)
        << value.name;
  // Key and value names match without regard to case, as on Windows.
  HKEY other;
  // Opened through a second handle with a path spelled in other cases, so the values must come
  // from the stored key and not from anything tied to key_.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\TCPIP6\\parameters", 0, KEY_READ,
                          &other),
            ERROR_SUCCESS);
  for (auto& value : cases) {
    SCOPED_TRACE(value.name);
    std::string upper = value.name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    BYTE data[64];
    // type starts at 99 so a query that never set it fails the type check; size starts at the
    // buffer's 64 bytes and must come back as the stored length, for example 4 for the REG_DWORD.
    DWORD type = 99, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(other, upper.c_str(), nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, value.type);
    EXPECT_EQ(std::vector<BYTE>(data, data + size), value.data);
  }
  RegCloseKey(other);
}

TEST_F(Registry, MissingKeysAndValuesAreFileNotFound) {
  HKEY missing;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\nisdrv", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  DWORD size = 4, word;
  // A null type pointer is allowed; only the missing name decides the result.
  EXPECT_EQ(RegQueryValueExA(key_, "Tag", nullptr, nullptr, reinterpret_cast<BYTE*>(&word), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key_, "Tag"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\NoSuchKey"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueriesReportTheSizeAndRefuseShortBuffers) {
  const BYTE value[12] = {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(key_, "PNP_TDI", 0, REG_BINARY, value, sizeof value), ERROR_SUCCESS);
  DWORD size = 0;
  // With a null data buffer the call only reports the size, here 12.
  EXPECT_EQ(RegQueryValueExA(key_, "PNP_TDI", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof value);
  BYTE small[8];
  size = sizeof small;
  // 8 bytes cannot hold a 12-byte value: ERROR_MORE_DATA, and size is set to the 12 needed.
  EXPECT_EQ(RegQueryValueExA(key_, "PNP_TDI", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof value);
  BYTE larger[16] = {};
  size = sizeof larger;  // the client reads into a buffer one tag larger than the value
  // 16 bytes suffice, and size shrinks to the 12 actually written.
  EXPECT_EQ(RegQueryValueExA(key_, "PNP_TDI", nullptr, nullptr, larger, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof value);
  EXPECT_EQ(std::memcmp(larger, value, sizeof value), 0);
}

TEST_F(Registry, AKeyDoesOnlyWhatItWasOpenedFor) {
  HKEY setOnly, queryOnly;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &setOnly), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &queryOnly), ERROR_SUCCESS);
  DWORD word = 0, size = sizeof word;
  EXPECT_EQ(RegSetValueExA(setOnly, "DisableTaskOffload", 0, REG_DWORD, reinterpret_cast<BYTE*>(&word), 4),
            ERROR_SUCCESS);
  // A handle opened only with KEY_SET_VALUE may write but not read, and one opened only with
  // KEY_QUERY_VALUE the reverse.
  EXPECT_EQ(RegQueryValueExA(setOnly, "DisableTaskOffload", nullptr, nullptr, reinterpret_cast<BYTE*>(&word), &size),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(queryOnly, "DisableTaskOffload", 0, REG_DWORD, reinterpret_cast<BYTE*>(&word), 4),
            ERROR_ACCESS_DENIED);
  RegCloseKey(setOnly);
  RegCloseKey(queryOnly);
}

TEST_F(Registry, KeysWithSubkeysAreNotDeleted) {
  // Tcpip6 still holds Parameters, so deleting it is refused; deleting the leaf then succeeds even
  // though key_ is still open on it.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip6"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  DWORD word = 1;
  // The open handle now refers to a deleted key, so writes through it fail with ERROR_KEY_DELETED.
  EXPECT_EQ(RegSetValueExA(key_, "Tag", 0, REG_DWORD, reinterpret_cast<BYTE*>(&word), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
  // Closing the same handle a second time is ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(key_), ERROR_INVALID_HANDLE);
  // Nulled so that TearDown does not close it yet again.
  key_ = nullptr;
}

TEST_F(Registry, ConcurrentWritersLoseNoValue) {
  constexpr int kThreads = 4, kValues = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads each write 25 distinct names through the one shared handle, 100 values in all;
    // after the joins every name must read back its own index, so no write may drop or overwrite
    // another.
    writers.emplace_back([this, t] {
      for (DWORD i = 0; i < kValues; ++i) {
        std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
        // The result is not checked here; a lost write shows up in the reads below.
        RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), sizeof i);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) {
    for (DWORD i = 0; i < kValues; ++i) {
      std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
      DWORD word = 0, size = sizeof word;
      ASSERT_EQ(RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&word), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(word, i);
    }
  }
}

}  // namespace

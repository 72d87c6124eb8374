// aes.dll as its callers load it: by path, with dlopen, the two exports looked up by name.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using CipherFunction = int (*)(const char*, int, char**);

// The NIST SP 800-38A CBC key and IV; the expected texts below come from `openssl enc`.
const char kKnownPair[] = "2b7e151628aed2a6abf7158809cf4f3c:009e604a6e419cd6a010ed980eea3d8a";

// The Base64 characters without '='; the round-trip test uses it to check that only padding
// follows the last alphabet character.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only lowercase hex passes, so an uppercase key or IV written by the build step would fail this
// check.
bool IsHex32(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class AesLibrary {
 public:
  // RTLD_NOW resolves every symbol at load time; both exports stay null when the file can't be
  // loaded, and each one stays null when its name isn't found.
  explicit AesLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) {
      encrypt_ = reinterpret_cast<CipherFunction>(dlsym(handle_, "RasEncrypt"));
      decrypt_ = reinterpret_cast<CipherFunction>(dlsym(handle_, "RasDecrypt"));
    }
  }
  ~AesLibrary() {
    if (handle_) dlclose(handle_);
  }
  AesLibrary(const AesLibrary&) = delete;
  AesLibrary& operator=(const AesLibrary&) = delete;

  // Tests assert this before Encrypt or Decrypt, since Call invokes the pointer without checking
  // it.
  bool Loaded() const { return encrypt_ && decrypt_; }
  // The text the call handed out, or "<none>" when it left the out pointer null.
  std::string Encrypt(const std::string& text) const { return Call(encrypt_, text); }
  std::string Decrypt(const std::string& text) const { return Call(decrypt_, text); }
  CipherFunction EncryptFunction() const { return encrypt_; }
  CipherFunction DecryptFunction() const { return decrypt_; }

 private:
  static std::string Call(CipherFunction function, const std::string& text) {
    char* out = nullptr;
    int result = function(text.data(), static_cast<int>(text.size()), &out);
    if (out == nullptr) return result == -1 ? "<none>" : "<none, but reported success>";
    return result == 0 ? std::string(out) : "<text, but reported failure>";
  }

  void* handle_;
  CipherFunction encrypt_ = nullptr;
  CipherFunction decrypt_ = nullptr;
};

class ScopedEnvironment {
 public:
  // Keeps only the name pointer, so the name must outlive this object; every use here passes a
  // string literal.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  // Puts back the value the variable had before, or removes it when there was none, so each test
  // leaves the environment as it found it.
  ~ScopedEnvironment() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// The [service] section comes after another section with its own AesKey, uses CRLF line ends and
// has spaces around one '='. The expected cipher texts show that the library takes the key from
// [service] and copes with both.
std::string ServiceIni(const std::string& key, const std::string& iv) {
  return "[other]\nAesKey=ffffffffffffffffffffffffffffffff\n\n[service]\r\nApiBaseUrl=http://127.0.0.1:1/\r\n"
         "AesKey = " + key + "\r\nAesIv=" + iv + "\r\n";
}

class AesTest : public ::testing::Test {
 protected:
  // Clears any override left in the environment, so dist_ works from the service.ini the build
  // laid out for it.
  void SetUp() override { unsetenv("PARVO_AES_KEY"); }
  AesLibrary dist_{std::string(PARVO_DIST_DIR) + "/aes.dll"};
};

TEST_F(AesTest, RoundTripsWithTheProgramFoldersKeyPair) {
  ASSERT_TRUE(dist_.Loaded());
  for (std::string text : {std::string(), std::string("198.18.0.1:443"), std::string("host.example:"),
                           std::string("全部游戏"), std::string(15, 'a'), std::string(16, 'b'),
                           std::string(5000, 'c')}) {
    std::string cipher = dist_.Encrypt(text);
    std::size_t end = cipher.find_last_not_of('=');
    EXPECT_TRUE(end != std::string::npos && cipher.size() - end <= 3 &&
                cipher.find_first_not_of(kBase64Alphabet) > end)
        << cipher;
    // PKCS#7 always adds padding: one block more than the whole blocks of the text.
    EXPECT_EQ(((text.size() / 16 + 1) * 16 + 2) / 3 * 4, cipher.size());
    EXPECT_EQ(text, dist_.Decrypt(cipher));
  }
}

TEST_F(AesTest, OverrideGivesTheStandardCipherText) {
  ScopedEnvironment pair("PARVO_AES_KEY", kKnownPair);
  EXPECT_EQ("/Y1zTlEfZs6zRdjuouqMXQ==", dist_.Encrypt("198.18.0.1:443"));
  EXPECT_EQ("yErwthNDXV2RgoAam9kyCw==", dist_.Encrypt(""));
  EXPECT_EQ("198.18.0.1:443", dist_.Decrypt("/Y1zTlEfZs6zRdjuouqMXQ=="));
}

TEST_F(AesTest, ReadsServiceIniBesideTheLibraryItself) {
  testsupport::TempFolder folder("parvo-aes");
  // The copy sits in a folder of its own, so the library reads this folder's Config/service.ini
  // and not the program folder's.
  testsupport::CopyExecutable(std::string(PARVO_DIST_DIR) + "/aes.dll", folder / "aes.dll");
  ASSERT_EQ(0, mkdir((folder / "Config").c_str(), 0700));
  testsupport::WriteFile(folder / "Config/service.ini",
                         ServiceIni("2B7E151628AED2A6ABF7158809CF4F3C", "009e604a6e419cd6a010ed980eea3d8a"));
  AesLibrary copy(folder / "aes.dll");
  ASSERT_TRUE(copy.Loaded());
  // The key in uppercase hex gives the same cipher text as the lowercase known pair.
  EXPECT_EQ("/Y1zTlEfZs6zRdjuouqMXQ==", copy.Encrypt("198.18.0.1:443"));

  // Read on every call: a changed file applies at once, a broken one gives no text.
  testsupport::WriteFile(folder / "Config/service.ini", ServiceIni("2b7e", "009e604a6e419cd6a010ed980eea3d8a"));
  // A key of four hex digits is refused.
  EXPECT_EQ("<none>", copy.Encrypt("198.18.0.1:443"));
  unlink((folder / "Config/service.ini").c_str());
  EXPECT_EQ("<none>", copy.Encrypt("198.18.0.1:443"));
  // The override works with no service.ini at all.
  ScopedEnvironment pair("PARVO_AES_KEY", kKnownPair);
  EXPECT_EQ("/Y1zTlEfZs6zRdjuouqMXQ==", copy.Encrypt("198.18.0.1:443"));
}

TEST_F(AesTest, OverrideReplacesTheFilesPair) {
  // Enciphered with the random pair the build wrote for the program folder, so it differs from the
  // known pair's text and doesn't decipher under that pair.
  std::string underFile = dist_.Encrypt("198.18.0.1:443");
  ScopedEnvironment pair("PARVO_AES_KEY", kKnownPair);
  EXPECT_NE(underFile, dist_.Encrypt("198.18.0.1:443"));
  EXPECT_NE("198.18.0.1:443", dist_.Decrypt(underFile));
}

TEST_F(AesTest, MalformedOverrideGivesNoTextRatherThanTheFilesPair) {
  for (const char* bad : {"", "2b7e151628aed2a6abf7158809cf4f3c", "2b7e151628aed2a6abf7158809cf4f3c:0001",
                          "2b7e151628aed2a6abf7158809cf4f3g:009e604a6e419cd6a010ed980eea3d8a",
                          "2b7e151628aed2a6abf7158809cf4f3c:009e604a6e419cd6a010ed980eea3d8a:"}) {
    // Empty, a key with no IV, a short IV, a non-hex digit and a trailing colon: each must give no
    // text in both directions instead of falling back to the file.
    ScopedEnvironment pair("PARVO_AES_KEY", bad);
    EXPECT_EQ("<none>", dist_.Encrypt("x")) << bad;
    EXPECT_EQ("<none>", dist_.Decrypt("yErwthNDXV2RgoAam9kyCw==")) << bad;
  }
}

TEST_F(AesTest, InvalidCipherTextGivesNoText) {
  ScopedEnvironment pair("PARVO_AES_KEY", kKnownPair);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not base64", "/Y1zTlEfZs6zRdjuouqMX!=="},
      {"length not a multiple of four", "/Y1zTlEfZs6zRdjuouqMXQ="},
      {"padding inside", "/Y1z=lEfZs6zRdjuouqMXQ=="},
      {"nonzero padding bits", "/Y1zTlEfZs6zRdjuouqMXR=="},
      {"line break", "/Y1zTlEfZs6zRdju\nouqMXQ=="},
      {"not whole blocks", "/Y1zTlEfZs6zRdjuouqM"},
      {"padding that does not check out", "/Y1zTlEfZs6zRdjuouqMXA=="},
      {"a zero byte inside the plain text", ""},
  };
  // Filled in here because it needs the library. The three bytes with a zero between them encrypt
  // fine, but a deciphered text with a zero inside couldn't come back whole through a char*
  // result, and the test expects it refused.
  cases[8].text = dist_.Encrypt(std::string("a\0b", 3));
  for (const Case& c : cases) EXPECT_EQ("<none>", dist_.Decrypt(c.text)) << c.name;
}

TEST_F(AesTest, BadArgumentsGiveNoText) {
  char* out = nullptr;
  // A negative length, a null input with a length, and a null out pointer are each refused with
  // -1, and out stays null through all three.
  EXPECT_EQ(-1, dist_.EncryptFunction()("abc", -1, &out));
  EXPECT_EQ(-1, dist_.EncryptFunction()(nullptr, 3, &out));
  EXPECT_EQ(-1, dist_.DecryptFunction()(nullptr, 3, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-1, dist_.EncryptFunction()("abc", 3, nullptr));
  // A null input is accepted when its length is 0, and it yields a text.
  EXPECT_EQ(0, dist_.EncryptFunction()(nullptr, 0, &out));
  EXPECT_NE(nullptr, out);
}

TEST_F(AesTest, ResultStaysValidUntilTheSameThreadsNextCall) {
  ScopedEnvironment pair("PARVO_AES_KEY", kKnownPair);
  char* mine = nullptr;
  std::string text = "198.18.0.1:443";
  ASSERT_EQ(0, dist_.EncryptFunction()(text.data(), static_cast<int>(text.size()), &mine));
  // Another thread makes 200 round trips whose length grows with i, up to 199 nines. mine still
  // reading the known cipher afterwards shows that results are kept per thread.
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      std::string own = "10.0.0." + std::to_string(i) + ":" + std::string(i, '9');
      EXPECT_EQ(own, dist_.Decrypt(dist_.Encrypt(own)));
    }
  });
  other.join();
  EXPECT_STREQ("/Y1zTlEfZs6zRdjuouqMXQ==", mine);
}

// The build step that lays out Config/service.ini: a random pair, never replaced.
TEST(ServiceIniStep, WritesARandomPairOnceAndKeepsIt) {
  testsupport::TempFolder folder("parvo-ini");
  std::string script = std::string(PARVO_SOURCE_DIR) + "/standins/aes/write_service_ini.cmake";
  auto write = [&](const std::string& output) {
    // Runs the script in CMake's script mode with OUTPUT set; the a and b folders don't exist yet,
    // so the script has to create the Config folder itself.
    return testsupport::Run({CMAKE_COMMAND, "-DOUTPUT=" + output, "-P", script}, folder.Path()).exitCode;
  };
  ASSERT_EQ(0, write(folder / "a/Config/service.ini"));
  ASSERT_EQ(0, write(folder / "b/Config/service.ini"));
  std::string first = testsupport::ReadFile(folder / "a/Config/service.ini");
  const std::string fixed =
      "[service]\n"
      "ApiBaseUrl=http://127.0.0.1:18380/\n"
      "AccSocketUrl=ws://127.0.0.1:18380/acc\n"
      "CaFile=\n"
      "ConnectTimeoutSeconds=15\n"
      "ApiTimeoutSeconds=60\n"
      "DownloadTimeoutSeconds=30\n"
      "LowSpeedLimitBytesPerSecond=1024\n"
      "LowSpeedTimeSeconds=20\n"
      "AesKey=";
  // The fixed lines, 32 hex digits of key, the 7 characters of "\nAesIv=", 32 hex digits of IV and
  // a final newline; any other length fails here before the slices below.
  ASSERT_EQ(fixed.size() + 32 + 7 + 32 + 1, first.size()) << first;
  EXPECT_EQ(fixed, first.substr(0, fixed.size()));
  EXPECT_TRUE(IsHex32(first.substr(fixed.size(), 32))) << first;
  EXPECT_EQ("\nAesIv=", first.substr(fixed.size() + 32, 7));
  EXPECT_TRUE(IsHex32(first.substr(fixed.size() + 39, 32))) << first;
  EXPECT_EQ('\n', first.back());
  // Two runs give different pairs.
  EXPECT_NE(first, testsupport::ReadFile(folder / "b/Config/service.ini"));
  struct stat info {};
  ASSERT_EQ(0, stat((folder / "a/Config/service.ini").c_str(), &info));
  // Only the owner may read or write the key.
  EXPECT_EQ(0600u, info.st_mode & 0777);

  // A file that already exists is left as it is, even one with no line but the key.
  testsupport::WriteFile(folder / "a/Config/service.ini", "[service]\nAesKey=kept\n");
  ASSERT_EQ(0, write(folder / "a/Config/service.ini"));
  EXPECT_EQ("[service]\nAesKey=kept\n", testsupport::ReadFile(folder / "a/Config/service.ini"));

  // An earlier build's file: its own values stay, its default low-speed floor is today's.
  testsupport::WriteFile(folder / "a/Config/service.ini",
                         "[service]\nLowSpeedLimitBytesPerSecond=1\nLowSpeedTimeSeconds=60\nAesKey=kept\n");
  ASSERT_EQ(0, write(folder / "a/Config/service.ini"));
  EXPECT_EQ("[service]\nLowSpeedLimitBytesPerSecond=1024\nLowSpeedTimeSeconds=20\nAesKey=kept\n",
            testsupport::ReadFile(folder / "a/Config/service.ini"));
  // Values that differ from those earlier defaults are kept.
  testsupport::WriteFile(folder / "a/Config/service.ini",
                         "[service]\nLowSpeedLimitBytesPerSecond=10\nLowSpeedTimeSeconds=600\nAesKey=kept\n");
  ASSERT_EQ(0, write(folder / "a/Config/service.ini"));
  EXPECT_EQ("[service]\nLowSpeedLimitBytesPerSecond=10\nLowSpeedTimeSeconds=600\nAesKey=kept\n",
            testsupport::ReadFile(folder / "a/Config/service.ini"));
}

// The program folder's step in the build tree: once the file is there and newer than the
// script, a build has nothing to do for it.
TEST(ServiceIniStep, RunsOnlyWhenTheFileIsMissingOrOlderThanItsScript) {
  // Builds the service_ini target twice; the second build must not mention the file and must
  // report "no work to do".
  auto build = [] {
    return testsupport::Run({CMAKE_COMMAND, "--build", PARVO_BUILD_DIR, "--target", "service_ini"}, PARVO_BUILD_DIR);
  };
  testsupport::RunResult first = build();
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  testsupport::RunResult second = build();
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(second.output.find("Config/service.ini"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("no work to do"), std::string::npos) << second.output;
}

}  // namespace

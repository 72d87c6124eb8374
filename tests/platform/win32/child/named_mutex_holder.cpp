// Holds a named mutex for the named-mutex tests: creates it (owned), says on standard output
// whether the name existed ("exists") or not ("created"), and keeps it until standard input
// ends or the process is killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string name = argv[1];
  HANDLE mutex = CreateMutexW(nullptr, TRUE, std::u16string(name.begin(), name.end()).c_str());
  if (!mutex) {
    std::printf("failed %u\n", GetLastError());
    return 1;
  }
  std::printf(GetLastError() == ERROR_ALREADY_EXISTS ? "exists\n" : "created\n");
  std::fflush(stdout);
  char buffer[16];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

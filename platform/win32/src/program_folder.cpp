/*
 * Resolves the running executable's path once and derives its folder by cutting at the last slash,
 * or returns "." when the path has none; for example, "/opt/app/run" gives "/opt/app".
 */
#include "program_folder.h"

#include <unistd.h>

#include "text_codec.h"
#include "win32/posix_ops.h"

namespace win32 {

const std::string& ExecutablePath() {
  static const std::string path = posix::ExecutableOf(getpid());
  return path;
}

const std::u16string& ExecutablePathWide() {
  static const std::u16string path = Utf8ToWide(ExecutablePath());
  return path;
}

std::string ExecutableFolder() {
  const std::string& path = ExecutablePath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace win32

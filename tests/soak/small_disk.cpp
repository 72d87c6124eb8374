/*
 * Puts a folder on a tmpfs of its own, sized to the folder's present content plus a spare, so that
 * a test can fill it. The constructor measures the folder and renames it aside. It then mounts the
 * tmpfs on a new empty folder of the same name, copies the content in and deletes the renamed
 * copy. mounted_ ends true only when both the mount and the copy succeed. Fill and Free work on
 * one file, filler, inside the folder, and the destructor detaches the mount.
 */
#include "small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace soaktest {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kPage = 4096;

// What the files take on a disk that hands out whole pages.
std::uintmax_t PagesTaken(const std::string& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    total += kPage;  // the entry itself
    std::error_code error;
    // A 5000-byte file counts 4096 for its entry plus (5000 + 4095) / 4096 * 4096 = 8192 for its
    // data.
    if (entry.is_regular_file(error)) total += (entry.file_size(error) + kPage - 1) / kPage * kPage;
  }
  return total;
}

}  // namespace

SmallDisk::SmallDisk(const std::string& folder, std::uintmax_t spare) : folder_(folder), filler_(folder + "/filler") {
  const std::string moving = folder + ".moving";
  std::error_code error;
  const std::uintmax_t size = PagesTaken(folder) + spare;
  fs::rename(folder, moving, error);
  if (error || !fs::create_directory(folder, error)) return;
  const std::string options = "size=" + std::to_string(size) + ",mode=0755";
  mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) return;
  fs::copy(moving, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  fs::remove_all(moving);
  mounted_ = !error;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

std::uintmax_t SmallDisk::Fill() {
  int file = open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return 0;
  const std::vector<char> chunk(64 * 1024, 'x');
  std::uintmax_t taken = 0;
  // Smaller and smaller writes, down to one byte, so that not even a page is left.
  for (std::size_t size = chunk.size(); size > 0;) {
    ssize_t written = write(file, chunk.data(), size);
    if (written > 0) {
      taken += static_cast<std::uintmax_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // Only a failed or empty write halves the size, so 65536, 32768 and so on down to 1 are each
      // tried until refused; halving 1 gives 0, which ends the loop.
      size /= 2;
    }
  }
  close(file);
  return taken;
}

void SmallDisk::Free() { fs::remove(filler_); }

}  // namespace soaktest

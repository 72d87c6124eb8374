// A folder moved onto a small disk of its own (a tmpfs mounted on it, in the test's own mount
// namespace), so that a test can fill that disk while a program writes there.
#pragma once

#include <cstdint>
#include <string>

namespace soaktest {

class SmallDisk {
 public:
  // Mounts the disk on `folder`, moves the folder's content onto it, and leaves `spare` bytes
  // free beside that content.
  SmallDisk(const std::string& folder, std::uintmax_t spare);
  // Unmounts it (lazily, should a program still hold a file there); its content goes with it.
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Writes a file until the disk takes no more; the bytes it took.
  std::uintmax_t Fill();
  // Removes that file again.
  void Free();

 private:
  std::string folder_;
  std::string filler_;
  bool mounted_ = false;
};

}  // namespace soaktest

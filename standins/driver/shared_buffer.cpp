/*
 * Makes an anonymous memory file of the given size and maps it shared for reading and writing, so
 * the descriptor File returns lets another process see the same bytes.
 */
#include "shared_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kestrixd {

SharedBuffer::~SharedBuffer() { Release(); }

bool SharedBuffer::Create(const char* name, std::size_t size) {
  Release();
  file_ = memfd_create(name, MFD_CLOEXEC);
  if (file_ < 0) return false;
  void* data = MAP_FAILED;
  // Size zero or a failed step releases everything and returns false.
  if (size > 0 && ftruncate(file_, static_cast<off_t>(size)) == 0)
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file_, 0);
  if (data == MAP_FAILED) {
    Release();
    return false;
  }
  data_ = static_cast<std::uint8_t*>(data);
  size_ = size;
  return true;
}

void SharedBuffer::Release() {
  if (data_) munmap(data_, size_);
  if (file_ >= 0) close(file_);
  data_ = nullptr;
  file_ = -1;
  size_ = 0;
}

}  // namespace kestrixd

// A shared buffer of the device: a memory file, mapped here and passed to the client.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrixd {

class SharedBuffer {
 public:
  SharedBuffer() = default;
  ~SharedBuffer();
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;

  bool Create(const char* name, std::size_t size);
  void Release();
  int File() const { return file_; }
  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  int file_ = -1;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kestrixd

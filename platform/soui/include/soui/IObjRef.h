// Reference counting of the kit's shared objects (bitmaps, skins, adapters).
#pragma once

#include <atomic>

namespace SOUI {

struct IObjRef {
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~IObjRef() = default;
};

// Implements IObjRef for an interface: the object starts with one reference, its creator's,
// and deletes itself when the last one is released.
template <class Interface>
class TObjRefImpl : public Interface {
 public:
  long AddRef() override { return ++refCount_; }
  long Release() override {
    long left = --refCount_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~TObjRefImpl() override = default;

 private:
  std::atomic<long> refCount_{1};
};

}  // namespace SOUI

// A counted reference to one of the kit's shared objects: holds one reference, releases it when
// dropped or replaced.
#pragma once

#include <utility>

namespace SOUI {

template <class T>
class CAutoRefPtr {
 public:
  CAutoRefPtr() = default;
  // Takes a reference of its own (the caller keeps the one it has).
  CAutoRefPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  CAutoRefPtr(const CAutoRefPtr& other) : CAutoRefPtr(other.object_) {}
  CAutoRefPtr(CAutoRefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~CAutoRefPtr() {
    if (object_) object_->Release();
  }
  CAutoRefPtr& operator=(CAutoRefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Takes over a reference the caller owns (a fresh object's count of 1, for one).
  void Attach(T* object) {
    if (object_) object_->Release();
    object_ = object;
  }
  T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  operator T*() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace SOUI

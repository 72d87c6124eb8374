// The kit's singleton: the one instance registers itself when constructed and unregisters when
// destroyed, so start-up decides when each service exists and in which order it goes away.
#pragma once

#include <atomic>

namespace SOUI {

template <class T>
class SSingleton {
 public:
  // The base is stored: while it is being constructed the object is no T yet.
  SSingleton() { ms_Singleton.store(this, std::memory_order_release); }
  virtual ~SSingleton() { ms_Singleton.store(nullptr, std::memory_order_release); }

  SSingleton(const SSingleton&) = delete;
  SSingleton& operator=(const SSingleton&) = delete;

  static T& getSingleton() { return *getSingletonPtr(); }
  static T* getSingletonPtr() { return static_cast<T*>(ms_Singleton.load(std::memory_order_acquire)); }

 private:
  static inline std::atomic<SSingleton*> ms_Singleton{nullptr};
};

}  // namespace SOUI

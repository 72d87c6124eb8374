// Task loops: a named worker thread running posted tasks one at a time in posting order.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "IObjRef.h"

namespace SOUI {

// A posted task. The loop keeps a clone of what is posted and deletes it after it ran.
struct IRunnable {
  virtual ~IRunnable() = default;
  virtual IRunnable* clone() const = 0;
  virtual void run() = 0;
};

template <class T>
class SFunctor0 : public IRunnable {
 public:
  SFunctor0(T* object, void (T::*function)()) : object_(object), function_(function) {}
  IRunnable* clone() const override { return new SFunctor0(*this); }
  void run() override { (object_->*function_)(); }

 private:
  T* object_;
  void (T::*function_)();
};

// The argument is copied into the functor and handed to the function on the loop's thread.
template <class T, class P1>
class SFunctor1 : public IRunnable {
 public:
  SFunctor1(T* object, void (T::*function)(P1), std::decay_t<P1> p1)
      : object_(object), function_(function), p1_(std::move(p1)) {}
  IRunnable* clone() const override { return new SFunctor1(*this); }
  void run() override { (object_->*function_)(p1_); }

 private:
  T* object_;
  void (T::*function_)(P1);
  std::decay_t<P1> p1_;
};

template <class T, class P1, class P2>
class SFunctor2 : public IRunnable {
 public:
  SFunctor2(T* object, void (T::*function)(P1, P2), std::decay_t<P1> p1, std::decay_t<P2> p2)
      : object_(object), function_(function), p1_(std::move(p1)), p2_(std::move(p2)) {}
  IRunnable* clone() const override { return new SFunctor2(*this); }
  void run() override { (object_->*function_)(p1_, p2_); }

 private:
  T* object_;
  void (T::*function_)(P1, P2);
  std::decay_t<P1> p1_;
  std::decay_t<P2> p2_;
};

struct ITaskLoop : IObjRef {
  enum Priority { High = 1, Normal = 0, Low = -1 };

  // Starts the loop's thread under the name; Low runs it at the system's idle priority (the
  // threads and processes it makes start at the normal one).
  // False when it already runs.
  virtual bool start(const char* name, Priority priority) = 0;
  // Lets the running task end, drops the queued ones without running them, and waits for the
  // thread however long the running task takes.
  virtual void stop() = 0;
  // Queues a clone of the task; its id, or -1 when the loop does not run.
  virtual long postTask(const IRunnable* task) = 0;
  // Queued tasks; the running one is not counted.
  virtual int getTaskCount() const = 0;
  virtual bool isRunning() const = 0;
  virtual std::string getName() const = 0;
};

class STaskLoop : public TObjRefImpl<ITaskLoop> {
 public:
  STaskLoop() = default;

  bool start(const char* name, Priority priority) override;
  void stop() override;
  long postTask(const IRunnable* task) override;
  int getTaskCount() const override;
  bool isRunning() const override;
  std::string getName() const override;

 protected:
  ~STaskLoop() override;

 private:
  void Run(Priority priority);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<IRunnable>> tasks_;
  std::string name_;
  std::thread thread_;
  bool running_ = false;
  bool stopping_ = false;
  long nextId_ = 1;
};

}  // namespace SOUI

// A pointer that each thread holds on its own, null until the thread sets
// it.
//
// A pthread key rather than thread_local: this code lives in the conduit's
// library, which the host unloads, and the leak checker of the sanitizer
// builds reads every thread's dynamic TLS at exit, a module that is gone
// included (it crashed there now and then). The key is deleted when the
// library is unloaded, and no value has a destructor to call into it.
#pragma once

#include <pthread.h>

namespace orvend {

class ThreadPointer {
 public:
  ThreadPointer() : usable_(::pthread_key_create(&key_, nullptr) == 0) {}
  ~ThreadPointer() {
    if (usable_) ::pthread_key_delete(key_);
  }
  ThreadPointer(const ThreadPointer&) = delete;
  ThreadPointer& operator=(const ThreadPointer&) = delete;

  // False when the system had no key to give: get() is then always null and
  // set() fails.
  bool usable() const { return usable_; }
  void* get() const { return usable_ ? ::pthread_getspecific(key_) : nullptr; }
  // The calling thread's pointer from now on. False when it could not be set.
  bool set(void* pointer) { return usable_ && ::pthread_setspecific(key_, pointer) == 0; }

 private:
  pthread_key_t key_{};
  bool usable_;
};

}  // namespace orvend

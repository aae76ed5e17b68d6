/* Preloaded into the real programs: no thread can be started, as when the
 * process or the user is at its limit. Every pthread_create (std::thread
 * comes here too) fails with EAGAIN and starts nothing. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  (void)thread;
  (void)attr;
  (void)start;
  (void)arg;
  return EAGAIN;
}

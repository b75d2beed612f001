// Holds one of the receiver's process-wide mutexes for a scope.
#ifndef MUTEX_LOCK_H
#define MUTEX_LOCK_H

#include <pthread.h>

class MutexLock {
  public:
    explicit MutexLock(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
    ~MutexLock() { pthread_mutex_unlock(&m_); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

  private:
    pthread_mutex_t &m_;
};

#endif

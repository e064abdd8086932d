// Running test code on a thread whose stack has a chosen size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace corvane::testing {

// Runs `fn` on a new thread with a stack of `size` bytes and waits for it.
inline void on_thread(std::size_t size, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  (*static_cast<const std::function<void()>*>(p))();
                  return nullptr;
                },
                const_cast<std::function<void()>*>(&fn)),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace corvane::testing

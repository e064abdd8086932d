// Running test code on a thread whose stack has a chosen size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "platform/base/arena.h"

namespace corvane::testing {

// Runs `fn` on a new thread with a stack of `size` bytes and waits for it.
// The thread builds nodes in the caller's current arena, which the caller,
// waiting, does not touch meanwhile.
inline void on_thread(std::size_t size, const std::function<void()>& fn) {
  struct Task {
    const std::function<void()>* fn;
    Arena* arena;
  } task{&fn, arena_detail::t_current};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  const Task& task = *static_cast<const Task*>(p);
                  if (task.arena == nullptr) {
                    (*task.fn)();
                  } else {
                    ArenaScope scope(*task.arena);
                    (*task.fn)();
                  }
                  return nullptr;
                },
                &task),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace corvane::testing

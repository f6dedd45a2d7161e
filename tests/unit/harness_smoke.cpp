// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"
#include "procfs.h"
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

TEST(Harness, StartsXAndWindowManager)
{
  // Starts an X session and window manager through the harness. A non-null display shows the
  // connection was made, and the session is stopped before the test ends.
  XSession s;
  ASSERT_TRUE(xsession_start(&s));
  EXPECT_NE(s.dpy, nullptr);
  xsession_stop(&s);
}

// A thread that a library starts carries the process's name until it names
// itself: only the one that waits in poll under that name is the listener.
TEST(Harness, HotkeyListenerIsTheThreadWaitingInPoll)
{
  // Per-thread control: a semaphore that releases the idle thread, a pipe whose read end the
  // listening thread polls, and which of the two waits to use.
  struct Named {
    sem_t go;
    int pipe_fds[2];
    bool in_poll;
  };
  auto run = [](void *arg) -> void * {
    Named *n = static_cast<Named *>(arg);
    // Both threads take the same name, so only where each one waits can tell them apart.
    pthread_setname_np(pthread_self(), "kavlor");
    if (n->in_poll) {
      pollfd p = {n->pipe_fds[0], POLLIN, 0};
      poll(&p, 1, -1);
    } else {
      sem_wait(&n->go);
    }
    return nullptr;
  };
  Named starting = {}, listening = {};
  sem_init(&starting.go, 0, 0);
  ASSERT_EQ(pipe(listening.pipe_fds), 0);
  listening.in_poll = true;
  pthread_t a, b;
  ASSERT_EQ(pthread_create(&a, nullptr, run, &starting), 0);
  EXPECT_TRUE(wait_until([] { return procfs_threads_named(getpid(), "kavlor") == 1; }));
  // Only the semaphore-waiting thread exists so far, so procfs_hotkey_thread must find no thread.
  EXPECT_EQ(procfs_hotkey_thread(getpid()), 0) << "a thread that is not waiting in poll";
  ASSERT_EQ(pthread_create(&b, nullptr, run, &listening), 0);
  EXPECT_TRUE(wait_until([] { return procfs_hotkey_thread(getpid()) != 0; }));
  // Each thread is released its own way, a post for the semaphore waiter and one byte for the
  // poller, so both joins can return.
  sem_post(&starting.go);
  ASSERT_EQ(write(listening.pipe_fds[1], "x", 1), 1);
  pthread_join(a, nullptr);
  pthread_join(b, nullptr);
  close(listening.pipe_fds[0]);
  close(listening.pipe_fds[1]);
  sem_destroy(&starting.go);
}

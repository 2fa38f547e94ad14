#include "platform/win32/kernel32/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/verifier.h"

namespace {

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner may enter again";
  bool otherEntered = true;
  std::thread([&] { otherEntered = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(otherEntered);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, MisuseFailsTheVerifier) {
  platform::ScopedVerifierCapture capture;
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_TRUE(capture.Saw("does not own"));

  EnterCriticalSection(&section);
  std::thread([&] { LeaveCriticalSection(&section); }).join();
  EXPECT_TRUE(capture.Saw("does not own")) << "another thread may not leave it";
  DeleteCriticalSection(&section);
  EXPECT_TRUE(capture.Saw("still held"));
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);

  capture.Clear();
  EnterCriticalSection(&section);
  EXPECT_TRUE(capture.Saw("not initialised")) << "a deleted section is no longer usable";
}

}  // namespace

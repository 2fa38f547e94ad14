// Apartments: initialisation rules, and calls into an apartment from other threads (through the
// marshalled pointers of interface_marshaling.h).
#include "platform/win32/ole32/apartments_control.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/win32/ole32/interface_marshaling.h"
#include "platform/win32/ole32/tests/com_test_support.h"
#include "platform/win32/ole32/tests/test_counter_proxy.h"

namespace {

using namespace ole32_test;
using platform::win32::com::LiveApartmentCount;

class ApartmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterCounterProxy(); }
  void TearDown() override {
    EXPECT_EQ(LiveApartmentCount(), 0u) << "an apartment was left alive";
    EXPECT_EQ(LocalCounter::live.load(), 0) << "an object was leaked";
  }

  static APTTYPE ApartmentType() {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? type : APTTYPE_CURRENT;
  }

  static IStream* Marshal(ITestCounter* counter) {
    IStream* stream = nullptr;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestCounter, counter, &stream), S_OK);
    return stream;
  }
};

TEST_F(ApartmentsTest, InitialisationIsCountedAndKeepsItsModel) {
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_APARTMENTTHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x40000000), E_INVALIDARG);
  EXPECT_EQ(ApartmentType(), APTTYPE_CURRENT) << "not initialised";
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE) << "nothing owed for this one";
  EXPECT_EQ(ApartmentType(), APTTYPE_MAINSTA);

  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(ApartmentType(), APTTYPE_STA) << "the process has its main one already";
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "a thread may change model once it left";
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(ApartmentType(), APTTYPE_MTA);
    std::thread([] {
      APTTYPE type = APTTYPE_CURRENT;
      APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
      EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK) << "a thread that never initialised";
      EXPECT_EQ(type, APTTYPE_MTA);
      EXPECT_EQ(qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
    }).join();
    CoUninitialize();
    std::thread([] { EXPECT_EQ(ApartmentType(), APTTYPE_CURRENT) << "no multithreaded apartment any more"; }).join();
  }).join();

  CoUninitialize();
  EXPECT_EQ(ApartmentType(), APTTYPE_MAINSTA) << "one CoUninitialize still owed";
  CoUninitialize();
  EXPECT_EQ(ApartmentType(), APTTYPE_CURRENT);

  platform::ScopedVerifierCapture capture;
  CoUninitialize();
  EXPECT_TRUE(capture.Saw("CoUninitialize on a thread that has not called CoInitializeEx"));
}

TEST_F(ApartmentsTest, AStaObjectCalledFromAWorkerRunsOnItsThreadWhenItsLoopServesTheCall) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  auto* counter = new LocalCounter;
  IStream* stream = Marshal(counter);

  std::promise<void> calling;
  std::atomic<bool> returned{false};
  HRESULT added = E_FAIL;
  DWORD ranOn = 0;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ITestCounter* proxy = nullptr;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ITestCounter, reinterpret_cast<void**>(&proxy)), S_OK);
    EXPECT_NE(proxy, static_cast<ITestCounter*>(counter)) << "another apartment gets a proxy";
    calling.set_value();
    added = proxy->Add(5);
    proxy->RunningThread(&ranOn);
    proxy->Release();  // also served by the owner
    returned = true;
    CoUninitialize();
  });

  calling.get_future().wait();
  EXPECT_EQ(counter->value.load(), 0) << "the owner has not served its messages yet";
  EXPECT_FALSE(returned.load()) << "the worker waits for the owner";
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(added, S_OK);
  EXPECT_EQ(counter->value.load(), 5);
  EXPECT_EQ(counter->lastThread.load(), GetCurrentThreadId());
  EXPECT_TRUE(counter->ranWhilePumping.load()) << "the call ran inside the owner's message loop";
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  counter->Release();
  CoUninitialize();
}

TEST_F(ApartmentsTest, TheMultithreadedApartmentsObjectsAreCalledDirectly) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  auto* counter = new LocalCounter;
  IStream* stream = Marshal(counter);
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ITestCounter* same = nullptr;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ITestCounter, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, static_cast<ITestCounter*>(counter)) << "the same apartment gets the object itself";
    same->Add(1);  // no pump anywhere: a direct call
    EXPECT_EQ(counter->lastThread.load(), GetCurrentThreadId());
    same->Release();
    CoUninitialize();
  }).join();
  EXPECT_EQ(counter->value.load(), 1);
  counter->Release();
  CoUninitialize();
}

TEST_F(ApartmentsTest, TwoStaThreadsCallingEachOtherServeEachOthersCallsWhileTheyWait) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  auto* mine = new LocalCounter;
  IStream* mineStream = Marshal(mine);
  std::promise<IStream*> theirsReady;
  std::atomic<bool> done{false};
  std::atomic<bool> releasedMine{false};
  std::atomic<DWORD> otherThread{0};
  std::thread other([&] {
    CoInitialize(nullptr);
    otherThread = GetCurrentThreadId();
    auto* theirs = new LocalCounter;
    ITestCounter* toMine = nullptr;
    CoGetInterfaceAndReleaseStream(mineStream, IID_ITestCounter, reinterpret_cast<void**>(&toMine));
    theirsReady.set_value(Marshal(theirs));
    EXPECT_EQ(toMine->Add(3), S_OK);  // while it waits, the main thread's call to it is served
    toMine->Release();
    releasedMine = true;
    PumpUntil([&] { return done.load(); });
    theirs->Release();
    CoUninitialize();
  });
  ITestCounter* toTheirs = nullptr;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(theirsReady.get_future().get(), IID_ITestCounter,
                                           reinterpret_cast<void**>(&toTheirs)),
            S_OK);
  EXPECT_EQ(toTheirs->Add(4), S_OK);  // no pump of ours: waiting for the answer serves the other's call
  DWORD theirThread = 0;
  EXPECT_EQ(toTheirs->RunningThread(&theirThread), S_OK);
  EXPECT_EQ(theirThread, otherThread.load());
  EXPECT_TRUE(PumpUntil([&] { return releasedMine.load(); }));
  EXPECT_EQ(mine->value.load(), 3);
  EXPECT_EQ(mine->lastThread.load(), GetCurrentThreadId());
  toTheirs->Release();
  done = true;
  other.join();
  mine->Release();
  CoUninitialize();
}

TEST_F(ApartmentsTest, ProxiesOfAnApartmentThatEndedAreDisconnected) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  std::promise<std::pair<IStream*, DWORD>> ready;
  std::thread owner([&] {
    CoInitialize(nullptr);
    auto* counter = new LocalCounter;
    ready.set_value({Marshal(counter), GetCurrentThreadId()});
    counter->Release();  // the apartment keeps it for the marshalled reference
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    CoUninitialize();  // releases what it kept for others
  });
  auto [stream, ownerThread] = ready.get_future().get();
  ITestCounter* proxy = nullptr;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ITestCounter, reinterpret_cast<void**>(&proxy)), S_OK);
  DWORD ranOn = 0;
  EXPECT_EQ(proxy->RunningThread(&ranOn), S_OK);
  EXPECT_EQ(ranOn, ownerThread);
  EXPECT_EQ(LocalCounter::live.load(), 1);

  PostThreadMessageW(ownerThread, WM_QUIT, 0, 0);
  owner.join();
  EXPECT_EQ(LocalCounter::live.load(), 0) << "the ended apartment released the object";
  EXPECT_EQ(proxy->Add(1), RPC_E_DISCONNECTED);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK) << "the proxy's own";
  unknown->Release();
  proxy->Release();
  CoUninitialize();
}

TEST_F(ApartmentsTest, MarshallingRefusals) {
  auto* counter = new LocalCounter;
  IStream* stream = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestCounter, counter, &stream), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, counter, &stream), E_NOINTERFACE);
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, counter, &stream), E_NOINTERFACE)
      << "no proxy for IUnknown alone";
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestCounter, nullptr, &stream), E_INVALIDARG);
  EXPECT_EQ(stream, nullptr);

  // A stream is unmarshalled once.
  stream = Marshal(counter);
  void* out = reinterpret_cast<void*>(1);
  IStream* notMarshalled = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&notMarshalled)), S_OK);
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ITestCounter, &out), S_OK);
  static_cast<ITestCounter*>(out)->Release();
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(notMarshalled, IID_ITestCounter, &out), E_INVALIDARG) << "used already";
  EXPECT_EQ(out, nullptr);

  // An agile object is handed over as itself, even to another apartment.
  counter->MakeAgile();
  stream = Marshal(counter);
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ITestCounter* same = nullptr;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ITestCounter, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, static_cast<ITestCounter*>(counter));
    same->Release();
    CoUninitialize();
  }).join();
  counter->Release();
  CoUninitialize();
}

}  // namespace

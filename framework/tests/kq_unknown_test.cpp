#include <gtest/gtest.h>

#include <new>

#include "framework/kq_socket.h"
#include "framework/kq_unknown.h"

namespace {

// An object whose destructor takes and drops a reference of its own, as destructors that stop
// threads or raise a last notification do.
class Probe : public KQC_Unknown {
 public:
  struct Seen {
    int destructions = 0;
    ULONG countInDestructor = 0;
    bool destroyingInDestructor = false;
  };
  explicit Probe(Seen& seen) : KQC_Unknown(nullptr), m_seen(seen) {}
  ~Probe() override {
    ++m_seen.destructions;
    m_seen.destroyingInDestructor = IsBeingDestroyed();
    m_seen.countInDestructor = NonDelegatingAddRef();
    NonDelegatingRelease();
  }

 private:
  Seen& m_seen;
};

TEST(KqUnknown, QueryOfAnUnknownInterfaceGivesNoInterfaceAndNull) {
  Probe::Seen seen;
  Probe* probe = new Probe(seen);
  void* out = &seen;
  EXPECT_EQ(probe->NonDelegatingQueryInterface(IID_IKQ_Socket, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(probe->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->AddRef(), 3u);  // construction, the query, this one
  IUnknown* again = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, unknown);  // one identity
  EXPECT_EQ(again->Release(), 3u);
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_FALSE(probe->IsBeingDestroyed());
  EXPECT_EQ(probe->NonDelegatingRelease(), 0u);
  EXPECT_EQ(seen.destructions, 1);
}

TEST(KqUnknown, ReferenceTakenAndDroppedInTheDestructorDestroysOnceAndSeesTheFlag) {
  Probe::Seen seen;
  const LONG liveBefore = KQC_Unknown::LiveObjects();
  Probe* probe = new Probe(seen);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), liveBefore + 1);
  EXPECT_EQ(probe->NonDelegatingRelease(), 0u);
  EXPECT_EQ(seen.destructions, 1);
  EXPECT_EQ(seen.countInDestructor, 2u);  // the count is 1 again while the destructor runs
  EXPECT_TRUE(seen.destroyingInDestructor);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), liveBefore);
}

TEST(KqUnknown, FactoryDestroysTheObjectWhenInitialisationFails) {
  Probe::Seen seen;
  void* out = &seen;
  EXPECT_EQ(KqCreateObject(new (std::nothrow) Probe(seen), IID_IUnknown, &out, [](Probe*) { return E_FAIL; }),
            E_FAIL);
  EXPECT_EQ(seen.destructions, 1);
  EXPECT_EQ(KqCreateObject(static_cast<Probe*>(nullptr), IID_IUnknown, &out, [](Probe*) { return S_OK; }),
            E_OUTOFMEMORY);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(KqCreateObject(new (std::nothrow) Probe(seen), IID_IUnknown, reinterpret_cast<void**>(&unknown),
                           [](Probe*) { return S_OK; }),
            S_OK);
  EXPECT_EQ(unknown->Release(), 0u);  // the factory kept exactly one reference
  EXPECT_EQ(seen.destructions, 2);
}

}  // namespace

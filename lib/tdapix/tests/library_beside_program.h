// The fixture of the library's tests that need its load but no link device: the library attached
// beside a program in C:\TD (its settings file C:\TD\tdapi.ini), and no library object left over
// at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "kq_unknown.h"
#include "lib/tdapix/tdap_library.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/temp_drives.h"

namespace tdap_test {

class LibraryBesideProgram : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdmgrTest.exe");
    PrepareComputer();
    tdap::AttachLibrary(platform::win32::ProgramModule());
    m_baseline = KQC_Unknown::LiveObjects();
  }
  // Counted once the library's threads have ended: an object released on its own thread ends
  // on its way out.
  void TearDown() override {
    tdap::DetachLibrary();
    EXPECT_EQ(KQC_Unknown::LiveObjects(), m_baseline);
    AfterLibrary();
    TempDrives::TearDown();
  }
  // What the computer is like before the library loads.
  virtual void PrepareComputer() {}
  // What goes once the library's threads have ended.
  virtual void AfterLibrary() {}
  // The library loads again (its settings read anew).
  void ReloadLibrary() {
    tdap::DetachLibrary();
    tdap::AttachLibrary(platform::win32::ProgramModule());
  }

  LONG m_baseline = 0;
};

}  // namespace tdap_test

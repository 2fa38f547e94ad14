// CFile over the disk: the open modes, reading and writing at a position, and the errors it
// reports by answer (Open) or by CFileException.
#include <afx.h>

#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_drives.h"

namespace {

class File : public platform::win32::testing::TempDrives {};

TEST_F(File, WritesSeeksAndReadsBack) {
  CFile file;
  ASSERT_TRUE(file.Open(u"C:\\data.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
  file.Write("hello world", 11);
  EXPECT_EQ(file.GetLength(), 11u);
  EXPECT_EQ(file.Seek(6, CFile::begin), 6u);
  file.Write("there", 5);
  EXPECT_EQ(file.Seek(-11, CFile::end), 0u);
  char text[32] = {};
  EXPECT_EQ(file.Read(text, sizeof text), 11u);
  EXPECT_EQ(std::string(text), "hello there");
  EXPECT_EQ(file.Read(text, sizeof text), 0u) << "at the end a read answers nothing";
  EXPECT_EQ(file.GetFileName(), CString(u"data.bin"));
  file.Close();
  EXPECT_EQ(ReadHost(C("data.bin")), "hello there");
}

TEST_F(File, CreatingTruncatesUnlessToldNotTo) {
  struct Case {
    UINT flags;
    ULONGLONG lengthAfterOpen;
  } cases[] = {
      {CFile::modeCreate | CFile::modeWrite, 0},
      {CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, 5},
      {CFile::modeRead, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    WriteHost(C("kept.txt"), "12345");
    CFile file;
    ASSERT_TRUE(file.Open(u"C:\\kept.txt", c.flags));
    EXPECT_EQ(file.GetLength(), c.lengthAfterOpen);
  }
}

TEST_F(File, FailuresAreAnsweredOrThrown) {
  CFile missing;
  CFileException error;
  EXPECT_FALSE(missing.Open(u"C:\\missing.txt", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(error.m_strFileName, CString(u"C:\\missing.txt"));
  EXPECT_FALSE(missing.Open(u"C:\\no\\such\\folder\\x.txt", CFile::modeCreate | CFile::modeWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::badPath);

  int cause = CFileException::none;
  try {
    CFile opened(u"C:\\missing.txt", CFile::modeRead);
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::fileNotFound) << "the opening constructor throws";

  WriteHost(C("readonly.txt"), "abc");
  CFile reading(u"C:\\readonly.txt", CFile::modeRead);
  cause = CFileException::none;
  try {
    reading.Write("x", 1);
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::accessDenied) << "a file opened for reading takes no writes";
}

}  // namespace

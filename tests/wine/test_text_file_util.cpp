// The text, memory and file utilities: 16-bit lengths, byte comparison signs,
// character stepping that keeps double-byte characters whole, the sharing-violation
// retry (17 attempts, 200 ms apart) against a file another handle holds, deletion
// through delete-on-close, and the inverted results of CloseFile and WriteBytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/file_util.h"
#include "base/text_util.h"

namespace {

// ---- texts and memory ---------------------------------------------------------------

TEST(TextUtil, BoundedLengthAndTextLength) {
  struct Row {
    uint16_t limit;
    const char* data;
    char value;
    uint16_t expected;
  };
  const Row rows[] = {
      {0, nullptr, 0, 0},  // limit 0 reads nothing (a null pointer proves it)
      {10, "abc", 0, 3},
      {2, "abc", 0, 2},    // the limit stops the scan before the value
      {10, "abc", 'b', 1},
      {10, "abc\0defghi", 'z', 10},  // a terminator does not stop the search for 'z'
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "limit " << r.limit << " value " << int(r.value));
    EXPECT_EQ(r.expected, BoundedLength(r.limit, r.data, r.value));
  }
  EXPECT_EQ(0, TextLength(""));
  EXPECT_EQ(5, TextLength("hello"));
}

TEST(TextUtil, TextLengthStopsAt65535WithoutReadingFurther) {
  // 65535 unterminated bytes that end exactly where the committed memory ends: a
  // read of byte 65536 would fault.
  const SIZE_T region = 65536;
  uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, region + 4096, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(nullptr, base);
  ASSERT_NE(nullptr, VirtualAlloc(base, region, MEM_COMMIT, PAGE_READWRITE));
  char* text = reinterpret_cast<char*>(base + 1);
  std::memset(text, 'a', 65535);
  EXPECT_EQ(65535, TextLength(text));
  VirtualFree(base, 0, MEM_RELEASE);
}

TEST(TextUtil, AppendCopyFill) {
  char buffer[16] = "ab";
  AppendText(buffer, "cd");
  EXPECT_STREQ("abcd", buffer);
  AppendText(buffer, "");
  EXPECT_STREQ("abcd", buffer);
  char empty[4] = {0, 'x', 'x', 'x'};
  AppendText(empty, "y");
  EXPECT_EQ(0, std::memcmp("y\0xx", empty, 4));

  // Forwards: an overlapping copy to a lower address is correct.
  char overlap[] = "abcdef";
  CopyBytes(4, overlap + 2, overlap);
  EXPECT_STREQ("cdefef", overlap);
  CopyBytes(0, "zz", overlap);
  EXPECT_STREQ("cdefef", overlap);

  char fill[6] = {'1', '2', '3', '4', '5', 0};
  FillBytes(3, fill + 1, '-');
  EXPECT_STREQ("1---5", fill);
  FillBytes(0, fill, '*');
  EXPECT_STREQ("1---5", fill);
}

TEST(TextUtil, CompareBytesSigns) {
  struct Row {
    uint32_t count;
    const char* a;
    const char* b;
    int expected;
  };
  const Row rows[] = {
      {3, "abc", "abd", -1},
      {3, "abd", "abc", +1},
      {2, "abc", "abd", 0},
      {0, "a", "b", 0},
      {3, "a\0x", "a\0y", -1},  // a terminator does not stop the comparison
      {1, "\x80", "\x01", +1},  // bytes are unsigned
      {1, "\x01", "\xFF", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.count << " " << r.a << " " << r.b);
    EXPECT_EQ(r.expected, CompareBytes(r.count, r.a, r.b));
  }
}

TEST(TextUtil, FindCharAndFindLastChar) {
  struct Row {
    uint32_t count;
    const char* text;
    char character;
    uint32_t first;
    uint32_t last;
  };
  const Row rows[] = {
      {2, "ab", 'c', 2, 2},
      {5, "a\\b\\c", '\\', 1, 3},
      {5, "\\\\\\\\\\", '\\', 0, 4},
      {3, "abc", 'a', 0, 0},
      {0, "abc", 'a', 0, 0},
      {3, "ab\\", '\\', 2, 2},
      {2, "ab\\", '\\', 2, 2},  // beyond count: not found
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.first, FindChar(r.count, r.text, r.character));
    EXPECT_EQ(r.last, FindLastChar(r.count, r.text, r.character));
  }
}

// Runs only where the ANSI code page is 932 (the post-check runs it so). 0x95 0x5C is
// one double-byte character whose trail byte equals a backslash.
TEST(TextUtil, DbcsTrailByteIsNeverFound) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  ASSERT_TRUE(IsDBCSLeadByte(0x95));
  struct Row {
    uint32_t count;
    const char* text;
    char character;
    uint32_t first;
    uint32_t last;
  };
  const Row rows[] = {
      {2, "\x95\x5C", '\\', 2, 2},
      {4, "\x95\x5C\\a", '\\', 2, 2},
      {5, "a\\\x95\x5C" "b", '\\', 1, 1},
      // A double-byte character straddling the end: the scan stops after it.
      {2, "a\x95\x5C", '\\', 3, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "count " << r.count);
    EXPECT_EQ(r.first, FindChar(r.count, r.text, r.character));
    EXPECT_EQ(r.last, FindLastChar(r.count, r.text, r.character));
  }
}

// ---- files --------------------------------------------------------------------------

class FileUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
    folder_ = std::string(temp) + "fileutil";
    CreateDirectoryA(folder_.c_str(), nullptr);
    path_ = folder_ + "\\item.dat";
    DeleteFileA(path_.c_str());
  }
  void TearDown() override {
    DeleteFileA(path_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  void WriteFileWith(const char* content) {
    HANDLE h = CreateNewFile(path_.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ASSERT_EQ(0, WriteBytes(h, content, DWORD(std::strlen(content))));
    ASSERT_EQ(0, CloseFile(h));
  }
  bool Exists() const { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::string folder_;
  std::string path_;
};

// A handle that holds the file open with the given sharing, from the test's side.
HANDLE Hold(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

struct Release {
  HANDLE handle;
  DWORD afterMs;
};
DWORD WINAPI ReleaseLater(void* parameter) {
  Release* r = static_cast<Release*>(parameter);
  Sleep(r->afterMs);
  CloseHandle(r->handle);
  return 0;
}

TEST_F(FileUtil, WrappersAndTheirResultConventions) {
  HANDLE h = CreateNewFile(path_.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(0, WriteBytes(h, "0123456789", 10));  // 0: everything written
  EXPECT_EQ(10u, SeekToEnd(h));
  EXPECT_EQ(4u, SeekTo(h, 4));
  char buffer[16] = {};
  EXPECT_EQ(6u, ReadBytes(h, buffer, sizeof buffer));
  EXPECT_STREQ("456789", buffer);
  EXPECT_EQ(0u, ReadBytes(h, buffer, sizeof buffer));  // at the end
  EXPECT_EQ(0, CloseFile(h));                           // 0: closed
  EXPECT_EQ(1, CloseFile(h));                           // 1: failed (already closed)

  // A read-only handle: the write fails and reports the whole count missing.
  HANDLE reader = OpenForReading(path_.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(-5, WriteBytes(reader, "abcde", 5));
  EXPECT_EQ(0u, SeekTo(reader, 0));
  EXPECT_EQ(10u, ReadBytes(reader, buffer, 10));
  EXPECT_EQ(0, CloseFile(reader));

  // A write-only handle: the read fails with 0.
  HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(0u, ReadBytes(writer, buffer, 4));
  EXPECT_EQ(0, CloseFile(writer));

  // CreateNewFile empties an existing file.
  h = CreateNewFile(path_.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(0u, SeekToEnd(h));
  EXPECT_EQ(0, CloseFile(h));
}

TEST_F(FileUtil, MissingFileOrFolderFailsAtOnce) {
  struct Row {
    std::string path;
    DWORD error;
  };
  const Row rows[] = {
      {path_, ERROR_FILE_NOT_FOUND},
      {folder_ + "\\absent\\item.dat", ERROR_PATH_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    DWORD start = GetTickCount();
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(r.path.c_str()));
    EXPECT_EQ(r.error, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenExclusive(r.path.c_str()));
    EXPECT_EQ(r.error, GetLastError());
    EXPECT_FALSE(DeleteWithRetry(r.path.c_str()));
    EXPECT_EQ(r.error, GetLastError());
    // No retry: not one 200 ms wait for the three calls together.
    EXPECT_LT(GetTickCount() - start, DWORD(SHARING_RETRY_DELAY_MS));
  }
}

TEST_F(FileUtil, DeleteRemovesTheFileWhenItsLastHandleCloses) {
  WriteFileWith("x");
  EXPECT_TRUE(DeleteWithRetry(path_.c_str()));
  EXPECT_FALSE(Exists());

  // Held by a handle that reads no data and shares everything: the delete open
  // succeeds at once, and the file goes only when that last handle closes.
  WriteFileWith("x");
  HANDLE held = CreateFileA(path_.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_TRUE(DeleteWithRetry(path_.c_str()));
  EXPECT_TRUE(Exists());  // the name stays until the last handle closes
  CloseHandle(held);
  EXPECT_FALSE(Exists());
}

TEST_F(FileUtil, SharingViolationThatClearsWithinTheRetriesIsWaitedOut) {
  WriteFileWith("x");
  struct Case {
    const char* name;
    DWORD share;  // sharing of the holding handle
    bool (*attempt)(const char* path);
  };
  const Case cases[] = {
      {"OpenForReading", 0,
       [](const char* p) {
         HANDLE h = OpenForReading(p);
         return h != INVALID_HANDLE_VALUE && CloseFile(h) == 0;
       }},
      {"OpenExclusive", FILE_SHARE_READ,
       [](const char* p) {
         HANDLE h = OpenExclusive(p);
         return h != INVALID_HANDLE_VALUE && CloseFile(h) == 0;
       }},
      {"DeleteWithRetry", FILE_SHARE_READ, [](const char* p) { return DeleteWithRetry(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Exists()) WriteFileWith("x");
    Release release = {Hold(path_, c.share), 700};
    ASSERT_NE(INVALID_HANDLE_VALUE, release.handle);
    HANDLE thread = CreateThread(nullptr, 0, ReleaseLater, &release, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    DWORD start = GetTickCount();
    EXPECT_TRUE(c.attempt(path_.c_str()));
    EXPECT_GE(GetTickCount() - start, 600u);  // it did wait for the holder
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  EXPECT_FALSE(Exists());  // the last case deleted it
}

TEST_F(FileUtil, SharingViolationThatPersistsFailsAfterSeventeenAttempts) {
  WriteFileWith("x");
  HANDLE held = Hold(path_, FILE_SHARE_READ);  // no write or delete sharing
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const DWORD waits = (SHARING_RETRY_ATTEMPTS - 1) * SHARING_RETRY_DELAY_MS;  // 3200 ms

  DWORD start = GetTickCount();
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenExclusive(path_.c_str()));
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_GE(elapsed, waits - 100);

  start = GetTickCount();
  EXPECT_FALSE(DeleteWithRetry(path_.c_str()));
  elapsed = GetTickCount() - start;
  EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_GE(elapsed, waits - 100);
  EXPECT_TRUE(Exists());

  // Reading is shared with the holder: no violation, no wait.
  HANDLE reader = OpenForReading(path_.c_str());
  EXPECT_NE(INVALID_HANDLE_VALUE, reader);
  CloseFile(reader);
  CloseHandle(held);
}

// The waits between the attempts go through the retries' wait (SetSharingRetryWait),
// which the main dialog makes one that lets its messages through: a violation that persists makes 16
// waits of 200 ms each (17 attempts); any other error, or success, makes none.
int RecordedWaits;
DWORD RecordedWaitMs;
void WINAPI RecordWait(DWORD milliseconds) {
  ++RecordedWaits;
  RecordedWaitMs += milliseconds;
}

TEST_F(FileUtil, EveryRetryWaitGoesThroughTheInjectedWait) {
  WriteFileWith("x");
  HANDLE held = Hold(path_, FILE_SHARE_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  SetSharingRetryWait(RecordWait);
  struct Row {
    const char* what;
    bool (*attempt)(const char* path);
    bool succeeds;
    int waits;
  };
  const Row rows[] = {
      {"OpenExclusive, held", [](const char* p) { return OpenExclusive(p) != INVALID_HANDLE_VALUE; }, false, 16},
      {"DeleteWithRetry, held", [](const char* p) { return DeleteWithRetry(p); }, false, 16},
      {"OpenForReading, shared with the holder",
       [](const char* p) {
         HANDLE h = OpenForReading(p);
         return h != INVALID_HANDLE_VALUE && CloseFile(h) == 0;
       },
       true, 0},
      {"OpenExclusive, missing folder",
       [](const char*) { return OpenExclusive("C:\\no-such-folder\\x") != INVALID_HANDLE_VALUE; }, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecordedWaits = 0;
    RecordedWaitMs = 0;
    EXPECT_EQ(r.succeeds, r.attempt(path_.c_str()));
    if (r.waits > 0) {
      EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    }
    EXPECT_EQ(r.waits, RecordedWaits);
    EXPECT_EQ(DWORD(r.waits) * SHARING_RETRY_DELAY_MS, RecordedWaitMs);
  }
  SetSharingRetryWait(nullptr);
  CloseHandle(held);
}

}  // namespace

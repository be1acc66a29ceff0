// Directory, line and environment functions, with their failures met as model
// code meets them: through the model-error path with the recovery point armed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "modelica/ModelicaInternal.h"
#include "source/runtime.h"
#include "support/guard.h"
#include "support/logcapture.h"
#include "support/freshprocess.h"
#include "support/modelicafixture.h"
#include "support/subprocess.h"
#include "tempdir.h"

namespace {

const char* const timeLine = "The following error was detected at time: 0";

std::vector<std::string> reported(const std::string& message) { return {timeLine, message}; }

using ModelicaFilesTest = ModelicaStateTest;

class ReadDirectory : public ModelicaFilesTest {};
class ReadLine : public ModelicaFilesTest {};
class Getenv : public ModelicaFilesTest {};
class ConvertToSlashes : public ModelicaFilesTest {};

// ---------------------------------------------------------------------------
// ModelicaInternal_readDirectory

class ReadDirectoryTest : public ModelicaFilesTest {
 protected:
  void SetUp() override {
    ModelicaFilesTest::SetUp();
    dir_.write("a", "1");
    dir_.makeDir("b");
    path_ = dir_.path();
    for (auto& n : names_) n = nullptr;
  }
  std::string moreFiles(int n) const {
    return "Not possible to get file names of \"" + path_ +
           "\":\nMore files in this directory as reported by nFiles (= " + std::to_string(n) +
           ")";
  }
  std::string lessFiles(int found, int n) const {
    return "Not possible to get file names of \"" + path_ + "\":\nLess files (= " +
           std::to_string(found) + ") found as defined by argument nNames (= " +
           std::to_string(n) + ")";
  }
  TempDir     dir_;
  std::string path_;
  const char* names_[4];
};

TEST_F(ReadDirectoryTest, StoresEveryNameButItselfAndParent) {
  LogCapture log;
  int before = lowestFreeDescriptor();
  EXPECT_FALSE(guarded([&] { ModelicaInternal_readDirectory(path_.c_str(), 2, names_); }));
  ASSERT_NE(names_[0], nullptr);
  ASSERT_NE(names_[1], nullptr);
  EXPECT_EQ((std::set<std::string>{names_[0], names_[1]}), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(names_[2], nullptr);
  // The names lie in the simple-string area.
  EXPECT_GE(names_[0], simplestring);
  EXPECT_LT(names_[0], stringmark);
  EXPECT_EQ(lowestFreeDescriptor(), before);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReadDirectoryTest, CountMismatchesAreRaisedAndCloseTheListing) {
  struct Case {
    const char* name;
    int         nNames;
    std::string message;
  };
  const Case cases[] = {
      {"one expected", 1, moreFiles(1)},
      {"three expected", 3, lessFiles(2, 3)},
      {"negative count", -1, moreFiles(-1)},
  };
  for (const Case& c : cases) {
    LogCapture log;
    int before = lowestFreeDescriptor();
    int n = c.nNames;
    EXPECT_TRUE(guarded([&] { ModelicaInternal_readDirectory(path_.c_str(), n, names_); }))
        << c.name;
    EXPECT_EQ(log.lines(), reported(c.message)) << c.name;
    EXPECT_EQ(lowestFreeDescriptor(), before) << c.name;
    EXPECT_EQ(terminateCode, 1);
    terminateCode = 0;
  }
}

TEST_F(ReadDirectory, OnlyItselfAndParent) {
  TempDir dir;
  std::string path = dir.path();
  const char* names[1] = {nullptr};
  {
    LogCapture log;
    EXPECT_FALSE(guarded([&] { ModelicaInternal_readDirectory(path.c_str(), 0, names); }));
    EXPECT_TRUE(log.lines().empty());
  }
  {
    // With a negative count and no entries, the count differs.
    LogCapture log;
    EXPECT_TRUE(guarded([&] { ModelicaInternal_readDirectory(path.c_str(), -2, names); }));
    EXPECT_EQ(log.lines(),
              reported("Not possible to get file names of \"" + path +
                       "\":\nLess files (= 0) found as defined by argument nNames (= -2)"));
  }
  EXPECT_EQ(names[0], nullptr);
}

TEST_F(ReadDirectory, PathThatCannotBeListed) {
  TempDir dir;
  std::string file = dir.write("plain", "x");
  std::string missing = dir.file("missing");
  struct Case {
    std::string path;
    int         error;
  };
  const Case cases[] = {{file, ENOTDIR}, {missing, ENOENT}};
  for (const Case& c : cases) {
    LogCapture log;
    const char* names[1];
    const char* path = c.path.c_str();
    EXPECT_TRUE(guarded([&] { ModelicaInternal_readDirectory(path, 0, names); }));
    EXPECT_EQ(log.lines(), reported("1: Not possible to get file names of \"" + c.path +
                                    "\":\n" + std::strerror(c.error)));
  }
}

TEST_F(ReadDirectoryTest, NoRoomForANameClosesTheListing) {
  LogCapture log;
  int before = lowestFreeDescriptor();
  // Room for nothing but a terminator: the first name (one character) does not fit.
  stringmark = Endsimplestring - 2;
  char* markBefore = stringmark;
  EXPECT_TRUE(guarded([&] { ModelicaInternal_readDirectory(path_.c_str(), 2, names_); }));
  EXPECT_EQ(log.lines(), reported("Not possible to get file names of \"" + path_ +
                                  "\":\nNot enough storage"));
  EXPECT_EQ(stringmark, markBefore);
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

// ---------------------------------------------------------------------------
// ModelicaInternal_readLine and the open-file cache

struct Line {
  std::string text;
  int         endOfFile;
  bool operator==(const Line& o) const { return text == o.text && endOfFile == o.endOfFile; }
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "{\"" << l.text << "\", " << l.endOfFile << "}";
}

Line readLine(const std::string& file, int lineNumber) {
  int endOfFile = -7;
  const char* text = nullptr;
  const char* name = file.c_str();
  bool raised = guarded([&] { text = ModelicaInternal_readLine(name, lineNumber, &endOfFile); });
  EXPECT_FALSE(raised) << file << " line " << lineNumber;
  if (raised || !text) return {"<raised>", -1};
  return {text, endOfFile};
}

TEST_F(ReadLine, LinesOfFiles) {
  TempDir dir;
  std::string longLine(250, 'x');
  std::string line200(200, 'a');
  std::string line201 = std::string(200, 'b') + "c";
  struct Case {
    const char* name;
    std::string content;
    int         lineNumber;
    Line        expected;
  };
  const Case cases[] = {
      {"first line", "abc\ndef", 1, {"abc", 0}},
      {"last line without newline", "abc\ndef", 2, {"def", 0}},
      {"beyond a last line without newline", "abc\ndef", 3, {"", 1}},
      {"empty line", "abc\n\nxyz\n", 2, {"", 0}},
      {"line after empty line", "abc\n\nxyz\n", 3, {"xyz", 0}},
      {"beyond a final newline", "abc\n\nxyz\n", 4, {"", 1}},
      {"empty file", "", 1, {"", 1}},
      {"line number zero", "abc\n", 0, {"", 1}},
      {"negative line number", "abc\n", -3, {"", 1}},
      {"lowest line number", "abc\n", INT32_MIN, {"", 1}},
      {"carriage return kept", "ab\r\ncd\r\n", 1, {"ab\r", 0}},
      {"200 characters", line200 + "\nnext\n", 1, {line200, 0}},
      {"201 characters", line201 + "\nnext\n", 1, {line201, 0}},
      {"250 characters", "first\n" + longLine + "\nnext\n", 2, {longLine, 0}},
      {"250 characters at the end", longLine, 1, {longLine, 0}},
      {"line after a long line", line201 + "\n" + longLine + "\nnext", 3, {"next", 0}},
  };
  for (const Case& c : cases) {
    std::string file = dir.write("lines", c.content);
    // A fresh cache for each case: every case starts with its file opened anew.
    cacheFileForReading(nullptr, nullptr, 0);
    EXPECT_EQ(readLine(file, c.lineNumber), c.expected) << c.name;
  }
}

TEST_F(ReadLine, LongLinesStayReadableAfterOneAnother) {
  TempDir dir;
  std::string a(201, 'a'), b(300, 'b'), c(199, 'c');
  std::string file = dir.write("long", a + "\n" + b + "\n" + c + "\n");
  EXPECT_EQ(readLine(file, 1), (Line{a, 0}));
  EXPECT_EQ(readLine(file, 2), (Line{b, 0}));
  EXPECT_EQ(readLine(file, 3), (Line{c, 0}));
  EXPECT_EQ(readLine(file, 4), (Line{"", 1}));
}

TEST_F(ReadLine, CacheServesAscendingLinesAndIsDroppedOtherwise) {
  TempDir dir;
  std::string file = dir.write("f", "one\ntwo\nthree\nfour\n");
  std::string other = dir.write("g", "alpha\nbeta\n");
  int before = lowestFreeDescriptor();

  EXPECT_EQ(readLine(file, 1), (Line{"one", 0}));
  FILE* stream = cachedStream;
  ASSERT_NE(stream, nullptr);
  EXPECT_STREQ(cachedFileName, file.c_str());
  EXPECT_EQ(cachedLineNumber, 1);

  // Ascending lines continue on the cached stream.
  EXPECT_EQ(readLine(file, 2), (Line{"two", 0}));
  EXPECT_EQ(cachedStream, stream);
  EXPECT_EQ(cachedLineNumber, 2);
  EXPECT_EQ(readLine(file, 4), (Line{"four", 0}));  // one line skipped on the stream
  EXPECT_EQ(cachedStream, stream);
  EXPECT_EQ(cachedLineNumber, 4);

  // A line at or before the cached one reopens the file; only one stream is open.
  EXPECT_EQ(readLine(file, 2), (Line{"two", 0}));
  EXPECT_EQ(cachedLineNumber, 2);
  EXPECT_EQ(readLine(file, 2), (Line{"two", 0}));
  EXPECT_EQ(readLine(file, 3), (Line{"three", 0}));
  EXPECT_EQ(readLine(file, 1), (Line{"one", 0}));
  EXPECT_EQ(cachedLineNumber, 1);

  // Another file replaces the cached stream.
  EXPECT_EQ(readLine(other, 2), (Line{"beta", 0}));
  EXPECT_STREQ(cachedFileName, other.c_str());
  EXPECT_EQ(readLine(file, 3), (Line{"three", 0}));
  EXPECT_STREQ(cachedFileName, file.c_str());

  // A read that finds no line closes its stream and leaves the cache empty.
  EXPECT_EQ(readLine(file, 9), (Line{"", 1}));
  EXPECT_EQ(cachedStream, nullptr);
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

TEST_F(ReadLine, LineNumberZeroAfterCachedLineKeepsTheCache) {
  TempDir dir;
  std::string file = dir.write("f", "one\ntwo\n");
  EXPECT_EQ(readLine(file, 1), (Line{"one", 0}));
  FILE* stream = cachedStream;
  EXPECT_EQ(readLine(file, 0), (Line{"", 1}));
  EXPECT_EQ(cachedStream, stream);  // line 0 was read from a stream of its own
  EXPECT_EQ(readLine(file, 2), (Line{"two", 0}));
}

TEST_F(ReadLine, LongFileNameIsReadButNotCached) {
  TempDir dir;
  // A name of 299 characters (and one of 298, which is the longest cached).
  std::string base = dir.path() + "/";
  std::string name299 = base + std::string(299 - base.size(), 'n');
  std::string name298 = base + std::string(298 - base.size(), 'm');
  ASSERT_EQ(name299.size(), 299u);
  // Nested directories keep every component below the platform's name limit.
  auto makeFile = [](std::string path, const std::string& content) {
    for (size_t k = path.find('/', 1); k != std::string::npos; k = path.find('/', k + 1)) {
      if (k > 0 && k + 1 < path.size()) mkdir(path.substr(0, k).c_str(), 0700);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(content.c_str(), f);
    std::fclose(f);
  };
  for (size_t k = base.size() + 100; k < name299.size() - 1; k += 100) {
    name299[k] = '/';
    name298[k] = '/';
  }
  makeFile(name299, "l1\nl2\nl3\n");
  makeFile(name298, "m1\nm2\n");
  int before = lowestFreeDescriptor();

  EXPECT_EQ(readLine(name299, 1), (Line{"l1", 0}));
  EXPECT_EQ(cachedStream, nullptr);
  EXPECT_EQ(lowestFreeDescriptor(), before);
  EXPECT_EQ(readLine(name299, 2), (Line{"l2", 0}));
  EXPECT_EQ(readLine(name299, 3), (Line{"l3", 0}));
  EXPECT_EQ(readLine(name299, 4), (Line{"", 1}));
  EXPECT_EQ(cachedStream, nullptr);

  EXPECT_EQ(readLine(name298, 1), (Line{"m1", 0}));
  EXPECT_NE(cachedStream, nullptr);
  EXPECT_STREQ(cachedFileName, name298.c_str());
}

TEST_F(ReadLine, MissingFileIsRaised) {
  TempDir dir;
  std::string missing = dir.file("missing");
  LogCapture log;
  int endOfFile = -7;
  const char* name = missing.c_str();
  EXPECT_TRUE(guarded([&] { ModelicaInternal_readLine(name, 1, &endOfFile); }));
  EXPECT_EQ(log.lines(), reported("Not possible to open file \"" + missing + "\" for reading:\n" +
                                  std::strerror(ENOENT) + "\n"));
  EXPECT_EQ(endOfFile, -7);
}

TEST_F(ReadLine, MissingFileKeepsAnOlderCachedStream) {
  TempDir dir;
  std::string file = dir.write("f", "one\ntwo\n");
  std::string missing = dir.file("missing");
  EXPECT_EQ(readLine(file, 1), (Line{"one", 0}));
  FILE* stream = cachedStream;
  LogCapture log;
  int endOfFile;
  const char* name = missing.c_str();
  EXPECT_TRUE(guarded([&] { ModelicaInternal_readLine(name, 2, &endOfFile); }));
  EXPECT_EQ(cachedStream, stream);
  EXPECT_EQ(readLine(file, 2), (Line{"two", 0}));
}

TEST_F(ReadLine, NoRoomForTheLineClosesTheStream) {
  TempDir dir;
  std::string file = dir.write("f", "one\ntwo\n");
  int before = lowestFreeDescriptor();
  EXPECT_EQ(readLine(file, 1), (Line{"one", 0}));
  ASSERT_NE(cachedStream, nullptr);

  LogCapture log;
  stringmark = Endsimplestring - 3;  // "two" needs four characters
  int endOfFile = -7;
  const char* name = file.c_str();
  EXPECT_TRUE(guarded([&] { ModelicaInternal_readLine(name, 2, &endOfFile); }));
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], timeLine);
  std::string prefix = "Error when reading line 2 from file\n\"" + file + "\":\n";
  EXPECT_EQ(lines[1].substr(0, prefix.size()), prefix);
  EXPECT_EQ(endOfFile, -7);
  // The cached stream was taken for the read and closed with it.
  EXPECT_EQ(cachedStream, nullptr);
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

TEST_F(ReadLine, NoRoomForAnEmptyResultAfterTheStreamIsClosed) {
  TempDir dir;
  std::string file = dir.write("f", "one\n");
  int before = lowestFreeDescriptor();
  LogCapture log;
  stringmark = Endsimplestring - 1;
  int endOfFile = -7;
  const char* name = file.c_str();
  EXPECT_TRUE(guarded([&] { ModelicaInternal_readLine(name, 5, &endOfFile); }));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"stringmark+len+1<Endsimplestring", timeLine,
                                                   "Room to allocate string"}));
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

// A stream that cannot be positioned: a long line (read twice) from a pipe
// fails at the repositioning, and the stream is closed.
TEST_F(ReadLine, LongLineThatCannotBeReadAgainIsRaised) {
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Measured before the writer starts: while it is blocked in open() of the
  // FIFO it already holds the lowest free descriptor number.
  int before = lowestFreeDescriptor();
  std::thread writer([&] {
    FILE* out = std::fopen(fifo.c_str(), "w");
    if (!out) return;
    std::fputs((std::string(250, 'p') + "\n").c_str(), out);
    std::fclose(out);
  });
  LogCapture log;
  int endOfFile = -7;
  const char* name = fifo.c_str();
  bool raised = guarded([&] { ModelicaInternal_readLine(name, 1, &endOfFile); });
  writer.join();
  EXPECT_TRUE(raised);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  std::string prefix = "Error when reading line 1 from file\n\"" + fifo + "\":\n";
  EXPECT_EQ(lines[1].substr(0, prefix.size()), prefix);
  EXPECT_EQ(cachedStream, nullptr);
  EXPECT_EQ(lowestFreeDescriptor(), before);
}

// Facts about the state at load, seen in a fresh copy of the program.
TEST(ReadLineAtLoad, CacheIsEmptyAndTheStringAreaUnused) {
  expectInFreshProcess([] {
    EXPECT_EQ(cachedStream, nullptr);
    EXPECT_EQ(stringmark, simplestring);
    EXPECT_EQ(functionStack, nullptr);
  });
}

// What a line read did, told as text so that a child process can hand it back:
// "raised" or the line and endOfFile, whether the cache holds a stream, whether
// a descriptor stayed open, then every logged line.
std::string readLineReport(const std::string& file, int lineNumber) {
  LogCapture log;
  int before = lowestFreeDescriptor();
  int endOfFile = -7;
  const char* text = nullptr;
  const char* name = file.c_str();
  bool raised = guarded([&] { text = ModelicaInternal_readLine(name, lineNumber, &endOfFile); });
  std::string report = raised ? "raised\n"
                              : "returned \"" + std::string(text ? text : "<null>") +
                                    "\" endOfFile " + std::to_string(endOfFile) + "\n";
  report += cachedStream ? "cache holds a stream\n" : "cache empty\n";
  if (lowestFreeDescriptor() != before) report += "a descriptor stays open\n";
  for (const std::string& line : log.lines()) report += line + "\n";
  return report;
}

// On Linux a directory opens as a stream and every read of it fails (EISDIR):
// the stream never reaches end of file. Each read is bounded in time by a child
// process, since a read loop that waits for end of file never ends.
TEST_F(ReadLine, ReadErrorIsRaisedAtEveryLineNumber) {
  TempDir dir;
  const std::string path = dir.makeDir("directory");
  for (int lineNumber : {-3, 0, 1, 2}) {
    SCOPED_TRACE(::testing::Message() << "line " << lineNumber);
    ChildOutcome child =
        inChild(10, [&](int fd) { sendText(fd, readLineReport(path, lineNumber)); });
    EXPECT_TRUE(child.ok()) << "the read " << describe(child);
    EXPECT_EQ(child.output, std::string("raised\ncache empty\n") + timeLine + "\n" +
                                "Error when reading line " + std::to_string(lineNumber) +
                                " from file\n\"" + path + "\":\n" + std::strerror(EISDIR) +
                                "\n");
  }
}

// A read error closes only the stream of the failed read: a stream cached for
// another file stays in the cache, as after a file that cannot be opened.
TEST_F(ReadLine, ReadErrorKeepsAnOlderCachedStream) {
  TempDir dir;
  const std::string file = dir.write("f", "one\ntwo\n");
  const std::string path = dir.makeDir("directory");
  ChildOutcome child = inChild(10, [&](int fd) {
    std::string report = readLineReport(file, 1);
    FILE* cached = cachedStream;
    report += readLineReport(path, 2);
    if (cachedStream != cached) report += "the cached stream changed\n";
    report += readLineReport(file, 2);
    sendText(fd, report);
  });
  EXPECT_TRUE(child.ok()) << "the reads " << describe(child);
  // The first read leaves its stream open in the cache; the failed read leaves
  // that stream there, and the next line of the file continues on it.
  EXPECT_EQ(child.output, std::string("returned \"one\" endOfFile 0\ncache holds a stream\n") +
                              "a descriptor stays open\n" + "raised\ncache holds a stream\n" +
                              timeLine + "\nError when reading line 2 from file\n\"" + path +
                              "\":\n" + std::strerror(EISDIR) + "\n" +
                              "returned \"two\" endOfFile 0\ncache holds a stream\n");
}

// ---------------------------------------------------------------------------
// ModelicaInternal_getenv

TEST_F(Getenv, ValuesAndSlashConversion) {
  ASSERT_EQ(setenv("WENDREL_TEST_PATH", "C:\\dir\\file", 1), 0);
  ASSERT_EQ(setenv("WENDREL_TEST_EMPTY", "", 1), 0);
  unsetenv("WENDREL_TEST_UNSET");
  struct Case {
    const char* name;
    const char* variable;
    int         convertToSlash;
    const char* value;
    int         exist;
  };
  const Case cases[] = {
      {"unchanged", "WENDREL_TEST_PATH", 0, "C:\\dir\\file", 1},
      {"converted", "WENDREL_TEST_PATH", 1, "C:/dir/file", 1},
      {"other switch value", "WENDREL_TEST_PATH", 2, "C:\\dir\\file", 1},
      {"negative switch value", "WENDREL_TEST_PATH", -1, "C:\\dir\\file", 1},
      {"set but empty", "WENDREL_TEST_EMPTY", 1, "", 1},
      {"not set", "WENDREL_TEST_UNSET", 1, "", 0},
  };
  for (const Case& c : cases) {
    int exist = -7;
    const char* value = nullptr;
    EXPECT_FALSE(guarded([&] {
      value = ModelicaInternal_getenv(c.variable, c.convertToSlash, &exist);
    })) << c.name;
    EXPECT_STREQ(value, c.value) << c.name;
    EXPECT_EQ(exist, c.exist) << c.name;
  }
  // The environment itself is never changed by the conversion.
  EXPECT_STREQ(std::getenv("WENDREL_TEST_PATH"), "C:\\dir\\file");
}

TEST_F(Getenv, NoRoomForTheValueIsRaised) {
  ASSERT_EQ(setenv("WENDREL_TEST_VALUE", "abcdef", 1), 0);
  LogCapture log;
  stringmark = Endsimplestring - 6;
  char* markBefore = stringmark;
  int exist = -7;
  EXPECT_TRUE(guarded([&] { ModelicaInternal_getenv("WENDREL_TEST_VALUE", 0, &exist); }));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"stringmark+len+1<Endsimplestring", timeLine,
                                                   "Room to allocate string"}));
  EXPECT_EQ(stringmark, markBefore);
  EXPECT_EQ(exist, -7);
}

TEST_F(ConvertToSlashes, ReplacesEveryBackslashInPlace) {
  char text[] = "\\a\\\\b\\";
  convertToSlashes(text);
  EXPECT_STREQ(text, "/a//b/");
  char empty[] = "";
  convertToSlashes(empty);
  EXPECT_STREQ(empty, "");
}

}  // namespace

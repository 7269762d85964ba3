/*
 * Runs the file logger on a log in the test's private folders and reads the file back once the
 * logger has written its queue. Started hands out a running logger, the test logs through it and
 * stops it, and SplitCrLf cuts the content into lines whose number, layout and order are compared
 * with what was logged. The last test swaps the process-wide logger while other threads log
 * through it.
 */
#include "foundation/log/FileLogger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/log/Logger.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TextPattern.h"

namespace {

namespace fs = std::filesystem;

// Cuts at each CR LF and leaves the line ends out. For "a\r\nb\r\n" start moves from 0 to 3 to 6,
// which is the size, so nothing is left over; a last line without its line end fails the test but
// is not returned.
std::vector<std::string> SplitCrLf(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(content.substr(start, end - start));
  }
  EXPECT_EQ(start, content.size()) << "text after the last line end";
  return lines;
}

class FileLoggerTest : public qvtest::PrivateWorldTest {
 protected:
  fs::path LogPath() const { return world.DataHome() / "Quorvale/Logs/server.log"; }

  // The folder is made first because the logger does not make it, and the file name is set before
  // Start, which fails without one.
  std::shared_ptr<CFileLogger> Started(int level = 0) {
    fs::create_directories(LogPath().parent_path());
    auto logger = std::make_shared<CFileLogger>();
    logger->SetLevel(level);
    logger->SetFileName(LogPath().string().c_str());
    EXPECT_TRUE(logger->Start());
    return logger;
  }
};

TEST(FileLoggerFormatTest, LineHasTheFixedLayout) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is printed as 03.
  t.tm_year = 2006 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  std::string line = CFileLogger::FormatLine(t, 1234, "INFO   ", "Server Initializing...");
  EXPECT_EQ(line, "03/05/2006 14:07:09  1234 INFO    Server Initializing...");
  // Date and time take 19 characters, then come 2 spaces, 4 digits, a space, the 7-character
  // level, a space and 22 characters of text: 56.
  EXPECT_EQ(line.size(), 56u);
}

TEST(FileLoggerFormatTest, LevelNamesAreFixedSevenCharacterSlots) {
  CNullLogger logger;
  const char* expected[] = {"DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  "};
  for (int level = 0; level < 5; ++level)
    EXPECT_STREQ(logger.LevelName(level), expected[level]);
  EXPECT_STREQ(logger.LevelName(5), "");
  EXPECT_STREQ(logger.LevelName(-1), "");
}

TEST_F(FileLoggerTest, WritesOneCrLfLinePerMessageAndCountsItsCharacters) {
  auto logger = Started();
  logger->Info("Server %s...", "Initializing");
  logger->Error("%s", "100% plain");
  // The count covers queued lines, so it is complete here even if the writer has not reached the
  // file yet.
  uint64_t bytes = logger->BytesWritten();
  ASSERT_TRUE(logger->Stop());

  std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(LogPath()));
  ASSERT_EQ(lines.size(), 2u);
  qvtest::TextPattern info(
      R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  (\d+) INFO    Server Initializing\.\.\.$)");
  std::vector<std::string> m;
  ASSERT_TRUE(info.Matches(lines[0], &m)) << lines[0];
  // The first group of the pattern is the thread number, which must be that of the logging thread
  // and not of the writer.
  EXPECT_EQ(std::stoul(m[0]), CurrentThreadId());
  EXPECT_NE(lines[1].find(" ERROR   100% plain"), std::string::npos) << lines[1];
  EXPECT_EQ(bytes, lines[0].size() + lines[1].size());
}

TEST_F(FileLoggerTest, LevelDecidesWhichMessagesAreWritten) {
  struct Case {
    int level;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {0, {"DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  "}},
      {2, {"WARNING", "ERROR  ", "FATAL  "}},
      {5, {}},
  };
  for (const Case& c : cases) {
    // The rounds share one file; Start empties it, so a round sees its own lines alone, and level
    // 5 leaves none.
    auto logger = Started(c.level);
    logger->Debug("d");
    logger->Info("i");
    logger->Warning("w");
    logger->Error("e");
    logger->Fatal("f");
    logger->Stop();
    std::vector<std::string> levels;
    for (const std::string& line : SplitCrLf(qvtest::ReadFile(LogPath()))) {
      // A line ends in the 7-character level, a space and a one-letter message. The level
      // therefore starts 9 characters before the end: "INFO    i" gives "INFO   ".
      levels.push_back(line.substr(line.size() - 9, 7));
    }
    EXPECT_EQ(levels, c.written) << "level " << c.level;
  }
}

TEST_F(FileLoggerTest, LinesFromManyThreadsAreAllWrittenWholeAndInOrder) {
  auto logger = Started();
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n)
        logger->Info("thread %d line %d %s", t, n, "payload");
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // Read after the joins, when the 16000 lines have been queued and the count no longer changes.
  uint64_t bytes = logger->BytesWritten();
  logger->Stop();

  std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(LogPath()));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  qvtest::TextPattern shape(
      R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  \d+ INFO    thread (\d) line (\d+) payload$)");
  // The line number expected next from each thread. Lines of different threads may mix freely, but
  // those of one thread must count up from 0 without a gap.
  std::vector<int> next(kThreads, 0);
  uint64_t total = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> m;
    ASSERT_TRUE(shape.Matches(line, &m)) << line;
    int t = std::stoi(m[0]);
    EXPECT_EQ(std::stoi(m[1]), next[t]++) << "lines of one thread out of order";
    total += line.size();
  }
  EXPECT_EQ(total, bytes);
}

TEST_F(FileLoggerTest, StopWritesQueuedLinesCopiesTheFileAndEndsWriting) {
  auto logger = Started();
  for (int i = 0; i < 500; ++i)
    logger->Warning("before stop %d", i);
  ASSERT_TRUE(logger->Stop());

  std::string content = qvtest::ReadFile(LogPath());
  EXPECT_EQ(SplitCrLf(content).size(), 500u);
  EXPECT_EQ(qvtest::ReadFile(LogPath().parent_path() / "server_copy.log"), content);

  // A stopped logger drops a message whole: neither the count nor the file may change.
  uint64_t bytes = logger->BytesWritten();
  logger->Error("after stop");
  EXPECT_EQ(logger->BytesWritten(), bytes);
  EXPECT_EQ(qvtest::ReadFile(LogPath()), content);
}

TEST_F(FileLoggerTest, StartEmptiesAnExistingLogAndReplacesAnOldCopy) {
  // Both files hold text beforehand, so a logger that appended to the log or kept the existing
  // copy would be noticed.
  qvtest::WriteFile(LogPath(), "old line\r\n");
  qvtest::WriteFile(LogPath().parent_path() / "server_copy.log", "older copy\r\n");
  auto logger = Started();
  logger->Info("new");
  logger->Stop();
  std::string content = qvtest::ReadFile(LogPath());
  EXPECT_EQ(content.find("old line"), std::string::npos);
  EXPECT_EQ(SplitCrLf(content).size(), 1u);
  EXPECT_EQ(qvtest::ReadFile(LogPath().parent_path() / "server_copy.log"), content);
}

TEST_F(FileLoggerTest, FileNameWithoutFolderIsCopiedInTheCurrentFolder) {
  fs::path previous = fs::current_path();
  fs::current_path(world.Temp());
  CFileLogger logger;
  logger.SetFileName("server.log");
  ASSERT_TRUE(logger.Start());
  logger.Info("here");
  logger.Stop();
  // The current folder belongs to the whole process, so it is put back before the checks and later
  // tests do not run in this one.
  fs::current_path(previous);
  EXPECT_EQ(qvtest::ReadFile(world.Temp() / "server_copy.log"),
            qvtest::ReadFile(world.Temp() / "server.log"));
  EXPECT_FALSE(qvtest::ReadFile(world.Temp() / "server.log").empty());
}

TEST_F(FileLoggerTest, StartWithoutFileNameFails) {
  CFileLogger logger;
  EXPECT_FALSE(logger.Start());
  // Without a writer the message is dropped, and Stop still reports success.
  logger.Info("dropped");
  EXPECT_TRUE(logger.Stop());
}

TEST_F(FileLoggerTest, UnwritableFileLosesLinesButNeverFails) {
  CFileLogger logger;
  logger.SetLevel(0);
  logger.SetFileName((world.Root() / "no/such/folder/server.log").string().c_str());
  ASSERT_TRUE(logger.Start());
  // The line is counted although no file takes it: with a 4-digit thread number the sum below is
  // 19 + 2 + 4 + 1 + 7 + 1 + 4 = 38.
  logger.Info("lost");
  // "MM/DD/YYYY hh:mm:ss  <tid> INFO    lost"
  EXPECT_EQ(logger.BytesWritten(),
            19 + 2 + std::to_string(CurrentThreadId()).size() + 1 + 7 + 1 + 4);
  EXPECT_TRUE(logger.Stop());
  EXPECT_FALSE(fs::exists(world.Root() / "no/such/folder"));
}

TEST_F(FileLoggerTest, DestroyingARunningLoggerEndsItsWriterAfterTheQueuedLines) {
  auto logger = Started();
  logger->Info("last words");
  // This is the sole reference, so the destructor runs here without a Stop before it and has to
  // write the queue itself.
  logger.reset();
  EXPECT_NE(qvtest::ReadFile(LogPath()).find("last words"), std::string::npos);
}

TEST(NullLoggerTest, AcceptsEverythingAndCountsNothing) {
  CNullLogger logger;
  EXPECT_TRUE(logger.Start());
  logger.Fatal("%s", "ignored");
  EXPECT_EQ(logger.BytesWritten(), 0u);
  EXPECT_TRUE(logger.Stop());
}

TEST_F(FileLoggerTest, ProcessWideLoggerCanBeReplacedWhileOtherThreadsLog) {
  ASSERT_NE(GetLogger(), nullptr);  // a null logger before any is installed
  std::atomic<int> running{4};
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i) {
    users.emplace_back([&] {
      for (int n = 0; n < 3000; ++n)
        GetLogger()->Info("busy %d", n);
      --running;
    });
  }
  std::shared_ptr<CFileLogger> last;
  // Runs at least five rounds and goes on until the four users are done, so loggers are replaced
  // for as long as anyone logs.
  for (int round = 0; round < 5 || running > 0; ++round) {
    auto next = Started();
    SetLogger(next);
    // The previous logger is stopped after the new one is installed. A thread that fetched it
    // earlier may still log to it, which must do no harm.
    if (last) last->Stop();
    last = next;
  }
  for (std::thread& t : users)
    t.join();
  SetLogger(nullptr);
  last->Stop();
  EXPECT_NE(dynamic_cast<CNullLogger*>(GetLogger().get()), nullptr);
}

}  // namespace

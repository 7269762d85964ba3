/*
 * Exercises the file writer on real folders, checking content, permissions, leftover names and the
 * order of flushes. The fixture routes each flush through RecordingSync, which logs it in globals
 * and can be told to fail for files or for folders. Tests set the failure switch, write, and then
 * compare the log with what is on disk. The last test fills a small mounted file system to get a
 * genuine out-of-space error.
 */
#include "platform/files/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/FolderWalk.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using platform::files::ExistingFile;
using platform::files::FileAccess;
using platform::files::FileResult;
using platform::files::UniqueFd;

// What the flushes saw: the inode flushed and, for a folder, what the
// target held at that moment.
struct Flush {
  ino_t inode;
  bool folder;
  std::string targetThen;
};
// Globals, because the flush hook is a plain function pointer and cannot carry the fixture with
// it. SetUp resets them for each test.
std::vector<Flush> g_flushes;
fs::path g_target;
int g_failSyncOf = -1;  // S_IFDIR or S_IFREG: fail that kind of flush

int RecordingSync(int fd) {
  struct stat st {};
  fstat(fd, &st);
  const bool folder = S_ISDIR(st.st_mode);
  // Reading the target during the folder's flush is what proves the order: the new content is seen
  // here only if the rename came first.
  g_flushes.push_back({st.st_ino, folder, folder ? qvtest::ReadFile(g_target) : ""});
  // The masked file type is never negative, so -1 matches nothing and lets each flush through.
  if (g_failSyncOf == static_cast<int>(st.st_mode & S_IFMT)) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

class SafeFileWriterTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    folderPath = world.Root() / "files";
    fs::create_directories(folderPath);
    folder = UniqueFd(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    g_target = folderPath / "saved.xml";
    g_flushes.clear();
    g_failSyncOf = -1;
    platform::files::SetSyncForTesting(&RecordingSync);
  }
  // The hook is process-wide and would otherwise stay in force for later tests outside this
  // fixture.
  void TearDown() override { platform::files::SetSyncForTesting(nullptr); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folderPath))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }
  FileResult Write(const std::string& text, ExistingFile existing = ExistingFile::kReplace) {
    return platform::files::WriteFileAt(folder.Get(), "saved.xml", text, FileAccess::kPrivate,
                                        existing);
  }

  fs::path folderPath;
  UniqueFd folder;
};

TEST_F(SafeFileWriterTest, ReplacesTheFileThenFlushesItAndItsFolder) {
  qvtest::WriteFile(g_target, "old");
  ASSERT_TRUE(Write("new content"));

  EXPECT_EQ(qvtest::ReadFile(g_target), "new content");
  EXPECT_EQ(Names(), std::vector<std::string>{"saved.xml"});
  struct stat target {
  }, dir{};
  ASSERT_EQ(stat(g_target.c_str(), &target), 0);
  ASSERT_EQ(stat(folderPath.c_str(), &dir), 0);
  EXPECT_EQ(target.st_mode & 0777, 0600u);
  // The file's own flush, then the folder's, after the rename put it there.
  ASSERT_EQ(g_flushes.size(), 2u);
  EXPECT_FALSE(g_flushes[0].folder);
  // A rename keeps the inode, so equality shows that the flushed temporary is the very file now at
  // the target.
  EXPECT_EQ(g_flushes[0].inode, target.st_ino);
  EXPECT_TRUE(g_flushes[1].folder);
  EXPECT_EQ(g_flushes[1].inode, dir.st_ino);
  EXPECT_EQ(g_flushes[1].targetThen, "new content");
}

TEST_F(SafeFileWriterTest, AFailureBeforeTheRenameKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    bool fillFails;
    int failSyncOf;
    bool folderInTheWay;
  };
  const Case cases[] = {
      {"the write fails", true, -1, false},
      {"the file's flush fails", false, S_IFREG, false},
      {"the rename fails", false, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file cannot be renamed over a folder, so "busy" makes the rename fail after the fill and
    // the flush have succeeded.
    const fs::path target = c.folderInTheWay ? folderPath / "busy" : g_target;
    if (c.folderInTheWay)
      qvtest::WriteFile(target / "inside", "kept");
    else
      qvtest::WriteFile(target, "old");
    g_failSyncOf = c.failSyncOf;
    const FileResult result =
        platform::files::ReplaceFileAt(folder.Get(), target.filename().string(), [&](int fd) {
          if (!platform::files::WriteAll(fd, "partial", 7)) return false;
          // Set in each case, but it counts only when the fill returns false; the flush and rename
          // cases must fail on their own account.
          errno = ENOSPC;
          return !c.fillFails;
        });
    EXPECT_FALSE(result);
    EXPECT_NE(result.error(), 0);
    EXPECT_FALSE(result.Message().empty());
    if (c.fillFails) {
      EXPECT_EQ(result.error(), ENOSPC);
    }
    if (c.folderInTheWay) {
      EXPECT_EQ(qvtest::ReadFile(target / "inside"), "kept");
    } else {
      EXPECT_EQ(qvtest::ReadFile(target), "old");
    }
    for (const std::string& name : Names())
      EXPECT_FALSE(platform::files::IsTemporaryName(name)) << name;
    // Clears the way for the next case, which sets up its own target.
    fs::remove_all(target);
  }
}

TEST_F(SafeFileWriterTest, AWriteWithoutFlushStillReplacesTheWholeFile) {
  qvtest::WriteFile(g_target, "old");
  ASSERT_TRUE(platform::files::WriteFileAt(folder.Get(), "saved.xml", "made again",
                                           FileAccess::kPrivate, ExistingFile::kReplace,
                                           platform::files::Flush::kNone));
  EXPECT_EQ(qvtest::ReadFile(g_target), "made again");
  EXPECT_EQ(Names(), std::vector<std::string>{"saved.xml"});
  // An empty log shows that neither the file nor the folder was flushed.
  EXPECT_TRUE(g_flushes.empty());
}

TEST_F(SafeFileWriterTest, AFailedFolderFlushIsReportedAsAFailure) {
  g_failSyncOf = S_IFDIR;
  const FileResult result = Write("new");
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error(), EIO);
  // The rename had already happened when the folder's flush failed, so the new file stays although
  // the write reports failure.
  EXPECT_EQ(Names(), std::vector<std::string>{"saved.xml"});
}

TEST_F(SafeFileWriterTest, KeepingAnExistingFileRefusesToReplaceIt) {
  ASSERT_TRUE(Write("first", ExistingFile::kKeep));
  ASSERT_FALSE(g_flushes.empty());
  EXPECT_TRUE(g_flushes.back().folder);
  EXPECT_EQ(g_flushes.back().targetThen, "first");
  const FileResult again = Write("second", ExistingFile::kKeep);
  EXPECT_EQ(again.error(), EEXIST);
  EXPECT_EQ(qvtest::ReadFile(g_target), "first");
  // The temporary must be gone on both paths: after the first write linked it in, and after the
  // second was refused.
  EXPECT_EQ(Names(), std::vector<std::string>{"saved.xml"});
}

TEST_F(SafeFileWriterTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  const fs::path outside = world.Root() / "outside.txt";
  qvtest::WriteFile(outside, "not ours");
  // The link leads to an existing file, so a write through it would alter "not ours". The rename
  // replaces the link itself.
  fs::create_symlink(outside, g_target);
  ASSERT_TRUE(Write("ours"));
  EXPECT_EQ(qvtest::ReadFile(outside), "not ours");
  EXPECT_FALSE(fs::is_symlink(g_target));
  EXPECT_EQ(qvtest::ReadFile(g_target), "ours");
}

TEST_F(SafeFileWriterTest, WritesByPathAndSharedAccessFollowsTheUmask) {
  const mode_t old = umask(022);
  const FileResult result =
      platform::files::WriteFile((folderPath / "shared.txt").string(), "text", FileAccess::kShared);
  // Restored before the first assertion, since a failing ASSERT leaves the test at once and would
  // keep the changed umask. With 022 the expected mode is 0666 less 022, that is 0644.
  umask(old);
  ASSERT_TRUE(result);
  EXPECT_EQ(fs::status(folderPath / "shared.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(platform::files::WriteFile((folderPath / "missing/x").string(), "text").error(),
            ENOENT);
}

TEST_F(SafeFileWriterTest, CopiesAFileAndReportsWhatCannotBeRead) {
  // More than one 256 KiB chunk (262144 bytes), so the copy loop needs at least two reads and the
  // count must add up across them.
  qvtest::WriteFile(folderPath / "source", std::string(300000, 's'));
  UniqueFd source(open((folderPath / "source").c_str(), O_RDONLY | O_CLOEXEC));
  uint64_t copied = 0;
  ASSERT_TRUE(platform::files::CopyFileTo(source.Get(), folder.Get(), "copy", FileAccess::kPrivate,
                                          ExistingFile::kReplace, &copied));
  EXPECT_EQ(copied, 300000u);
  EXPECT_EQ(qvtest::ReadFile(folderPath / "copy"), std::string(300000, 's'));
  // Opening a folder for reading works but read(2) on it gives EISDIR, which makes the copy fail
  // after the temporary exists; the earlier "copy" must survive.
  EXPECT_EQ(platform::files::CopyFileTo(folder.Get(), folder.Get(), "copy").error(), EISDIR);
  EXPECT_EQ(qvtest::ReadFile(folderPath / "copy"), std::string(300000, 's'));
}

TEST(TemporaryNameTest, TellsTheWritersLeftoversFromOtherFiles) {
  // The rejected names each break one rule: five or seven letters instead of six, nothing before
  // the marker, a dot among the six, or no marker at all.
  const std::pair<const char*, bool> cases[] = {
      {"6.part-Ab12Cd", true}, {"loopdata.xml.part-x1y2z3", true},
      {"6.part-Ab12C", false}, {"6.part-Ab12Cd7", false},
      {".part-abcdef", false}, {"6.part-ab.cde", false},
      {"loopdata.xml", false}, {"6", false},
  };
  for (const auto& [name, temporary] : cases)
    EXPECT_EQ(platform::files::IsTemporaryName(name), temporary) << name;
}

// A full file system: the write fails, and what was saved before stays.
TEST_F(SafeFileWriterTest, AFullDiskReportsFailureAndKeepsTheOldFile) {
  const fs::path small = world.Root() / "small";
  fs::create_directories(small);
  // Mounting needs privileges that a test run may lack, so a refusal skips the test instead of
  // failing it.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
  // Unmounts on each way out, including a failed ASSERT. It is declared before smallFolder and so
  // destroyed after it; MNT_DETACH detaches the mount even if something still has it open.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  UniqueFd smallFolder(open(small.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(platform::files::WriteFileAt(smallFolder.Get(), "saved", "what was saved"));
  {
    UniqueFd filler(openat(smallFolder.Get(), "filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'x');
    // Writes until the system refuses, which leaves no room for the next write's temporary.
    while (write(filler.Get(), block.data(), block.size()) > 0) {
    }
  }
  const FileResult result =
      platform::files::WriteFileAt(smallFolder.Get(), "saved", std::string(64 * 1024, 'n'));
  EXPECT_EQ(result.error(), ENOSPC);
  EXPECT_EQ(qvtest::ReadFile(small / "saved"), "what was saved");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(small))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The filler is still there, so space was short throughout, and the failed write's temporary was
  // removed.
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "saved"}));
}

}  // namespace

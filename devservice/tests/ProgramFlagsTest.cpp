// The program's flags as the run command uses them: the sample loop and its
// ticket in the ports file, the support files and the version text, and the
// messages of a state it cannot open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devservice/SupportFiles.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

namespace fs = std::filesystem;

// qv-devservice started with the given flags; its output goes to a file.
class Program {
 public:
  // The ports, CA and stderr files all go into this program's own folder, so two programs in one
  // test do not read each other's answers. The caller's flags follow the fixed ones.
  Program(const fs::path& folder, std::vector<std::string> flags)
      : portsFile_(folder / "ports"), errFile_(folder / "stderr.txt") {
    // The folder has to exist before the spawn, because the child's stderr file is opened inside
    // it.
    fs::create_directories(folder);
    std::vector<std::string> args = {QV_DEVSERVICE_PROGRAM, "--ports-file", portsFile_.string(),
                                     "--ca-file", (folder / "ca.pem").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    // argv holds pointers into the strings of args, so it is filled only after the last insert;
    // growing args later could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    // The argument array handed to a new program must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's stderr; its stdout stays the test's own.
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn returns the error number itself, so 0 is success. EXPECT is used because a
    // constructor cannot return early through ASSERT.
    EXPECT_EQ(posix_spawn(&pid_, QV_DEVSERVICE_PROGRAM, &actions, nullptr, argv.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // A failed ASSERT leaves a test early, and this still ends and reaps the child. After an
  // explicit Stop() it does nothing more, as the status is already kept.
  ~Program() { Stop(); }

  // Waits for the ports file (or the program's end) and reads its lines.
  bool Started() {
    // Ended() is part of the condition so that a program refusing its flags ends the wait early.
    // Whether the file exists then decides the result.
    qvtest::WaitFor([&] { return fs::exists(portsFile_) || Ended(); });
    if (!fs::exists(portsFile_)) return false;
    std::ifstream in(portsFile_);
    for (std::string line; std::getline(in, line);) {
      // The split is at the first '=', so a value may hold more of them: "a=b=c" gives ports["a"]
      // the text "b=c". A line without '=' is skipped.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) ports[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
  }

  // SIGTERM unless it has ended; its exit code, -1 when it did not exit.
  int Stop() {
    // kill() with pid 0 would signal the test's whole process group, so nothing is sent without a
    // child.
    if (pid_ > 0) {
      // Once the child is reaped its pid may belong to another process, so a kept status means no
      // signal.
      if (!status_) kill(pid_, SIGTERM);
      Wait();
    }
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

  // Read anew at each call; the text is complete only once the program has ended.
  std::string Errors() const { return qvtest::ReadFile(errFile_); }

  // Needs Started() first, which fills the port. A request that gets no answer leaves lastStatus
  // at 0.
  std::string Get(const std::string& path) {
    HttpResult answer = Fetch("https://127.0.0.1:" + ports["tls"] + path);
    lastStatus = answer.status;
    return answer.body;
  }

  HttpResult Fetch(const std::string& url) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The CA path comes from the ports file, so the check of the server's certificate also shows
    // that the program named the right file.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ports["ca-file"].c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // The unary plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and cannot convert it by itself. Returning fewer bytes than were given would abort the
    // transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    result.curl = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    return result;
  }

  std::map<std::string, std::string> ports;
  long lastStatus = 0;

 private:
  // WNOHANG makes waitpid return 0 while the child runs. A child can be reaped only once, so its
  // status is kept for Stop() and later calls.
  bool Ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }
  void Wait() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, 0) == pid_) status_ = status;
  }

  fs::path portsFile_;
  fs::path errFile_;
  pid_t pid_ = 0;
  // The raw wait status, empty until the child has been reaped; Stop() takes the exit code out of
  // it.
  std::optional<int> status_;
};

// The width and height of a baseline or progressive JPEG's frame header;
// {0, 0} when the bytes are no JPEG.
std::pair<int, int> JpegSize(const std::string& bytes) {
  // A JPEG starts with the bytes FF D8.
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8) {
    return {0, 0};
  }
  // Unsigned, so that bytes above 0x7F do not turn negative in the shifts below.
  auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
  // The frame header is read up to at + 8, and the bound keeps that inside the bytes.
  for (size_t at = 2; at + 9 < bytes.size();) {
    if (byte(at) != 0xFF) return {0, 0};
    const unsigned char marker = byte(at + 1);
    // Big-endian. The length counts its own two bytes but not the two of the marker, hence the 2
    // added when stepping on: a segment at 2 with length 16 is followed by one at 20.
    const size_t length = byte(at + 2) << 8 | byte(at + 3);
    if (marker == 0xC0 || marker == 0xC2) {
      // After marker, length and one precision byte come height, then width. The bytes 03 00 04 00
      // from at + 5 give {1024, 768}.
      return {byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
    }
    at += 2 + length;
  }
  return {0, 0};
}

class ProgramFlagsTest : public qvtest::PrivateWorldTest {
 protected:
  // The sample loop's images as a member fetches them from a service opened
  // on the state the program left behind.
  std::vector<std::string> SampleImages(const fs::path& state, const std::string& ticket) {
    devservice::Options options;
    options.stateFile = state;
    // A name of its own, so that the ca.pem the program wrote in the same folder is left alone.
    options.caFile = state.parent_path() / "in-process-ca.pem";
    qvtest::LocalService service{world, options};
    // A missing ticket becomes an empty text and shows up as a failed comparison instead of an
    // exception.
    EXPECT_EQ(service.SampleTicket().value_or(""), ticket);
    ServiceClient member{service};
    member.Join();
    HttpResult joined = member.SignedJson("POST", member.Path("/subscriptions/incoming"),
                                          "{\"ticket\":\"" + ticket + "\"}");
    EXPECT_EQ(joined.status, 201) << joined.body;
    const std::string loopPath = member.Path("/loops/" + joined.Header("x-qv-lid"));
    HttpResult frames = member.Signed("GET", loopPath + "/frames");
    std::vector<std::string> images;
    json_object* list = json_tokener_parse(frames.body.c_str());
    // An answer that does not parse gives a null list and so no images, which the caller's count
    // check catches.
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
      const uint32_t id = JsonId(json_object_to_json_string(json_object_array_get_idx(list, i)));
      HttpResult image =
          member.Signed("GET", loopPath + "/frames/" + std::to_string(id) + "/image");
      EXPECT_EQ(image.status, 200);
      images.push_back(image.body);
    }
    // The elements are borrowed from the list, so this one release frees them all.
    json_object_put(list);
    return images;
  }
};

TEST_F(ProgramFlagsTest, TheSampleLoopsTicketIsInThePortsFileAndAKeptStateKeepsIt) {
  const fs::path state = world.Root() / "service.db";
  std::string ticket;
  {
    Program first(world.Root() / "first", {"--state", state.string(), "--sample-loop"});
    ASSERT_TRUE(first.Started()) << first.Errors();
    // operator[] yields an empty text for an absent name, so a missing line fails like an empty
    // one.
    for (const char* name : {"tls", "plain", "admin", "admin-token", "ca-file", "sample-ticket"}) {
      EXPECT_FALSE(first.ports[name].empty()) << name;
    }
    ticket = first.ports["sample-ticket"];
    // The first program must be gone before the next one opens the same state file.
    EXPECT_EQ(first.Stop(), 0);
  }
  Program again(world.Root() / "again", {"--state", state.string(), "--sample-loop"});
  ASSERT_TRUE(again.Started()) << again.Errors();
  EXPECT_EQ(again.ports["sample-ticket"], ticket);
  EXPECT_EQ(again.Stop(), 0);

  // Without the flag there is no ticket line, even on a state that holds one.
  Program plain(world.Root() / "plain", {"--state", state.string()});
  ASSERT_TRUE(plain.Started()) << plain.Errors();
  // count() rather than operator[], which would add the name it looks for.
  EXPECT_EQ(plain.ports.count("sample-ticket"), 0u);
}

TEST_F(ProgramFlagsTest, TwoFreshStatesHoldTheSameTwelvePhotos) {
  std::vector<std::string> images[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path folder = world.Root() / ("fresh" + std::to_string(i));
    std::string ticket;
    {
      Program program(folder, {"--state", (folder / "service.db").string(), "--sample-loop"});
      ASSERT_TRUE(program.Started()) << program.Errors();
      ticket = program.ports["sample-ticket"];
      // An ASSERT, since SampleImages opens the same state file within the test's process.
      ASSERT_EQ(program.Stop(), 0);
    }
    images[i] = SampleImages(folder / "service.db", ticket);
  }
  ASSERT_EQ(images[0].size(), 12u);
  for (const std::string& image : images[0]) {
    EXPECT_EQ(JpegSize(image), std::make_pair(1024, 768));
  }
  // Compared inside EXPECT_TRUE so that a failure does not print the raw image bytes. It also
  // covers the count of the second set.
  EXPECT_TRUE(images[0] == images[1]);
}

TEST_F(ProgramFlagsTest, SupportFilesAndTheVersionTextAreServedWithTheFlag) {
  Program program(world.Root() / "support", {"--support-files", "--app-version", "1.2.3"});
  ASSERT_TRUE(program.Started()) << program.Errors();
  EXPECT_EQ(program.Get("/client/win/version.txt"), "1.2.3\n");
  EXPECT_EQ(program.lastStatus, 200);
  // The names come from the service's own list, so a changed list is followed here.
  for (const std::string& name : devservice::SupportFiles::DefaultNames()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(program.Get("/client/win/1/support/" + name).empty());
    EXPECT_EQ(program.lastStatus, 200);
  }

  Program bare(world.Root() / "bare", {});
  ASSERT_TRUE(bare.Started()) << bare.Errors();
  for (const char* path : {"/client/win/version.txt", "/client/win/1/support/docs.xml"}) {
    // The body does not matter; Get() leaves the status in lastStatus.
    bare.Get(path);
    EXPECT_EQ(bare.lastStatus, 404) << path;
  }
}

TEST_F(ProgramFlagsTest, BadFlagsAndAStateThatCannotBeOpenedEndTheProgram) {
  const fs::path notADatabase = world.Root() / "garbage.db";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // program starts.
  std::ofstream(notADatabase) << std::string(4096, 'x');
  const fs::path aFolder = world.Root() / "folder.db";
  fs::create_directories(aFolder);
  // A state that cannot be opened ends with 1 and names its path; wrong flags end with 2 and the
  // usage text. Support files and version text are refused when given one without the other.
  const struct {
    std::vector<std::string> flags;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"--state", notADatabase.string()}, 1, notADatabase.string()},
      {{"--state", aFolder.string(), "--sample-loop"}, 1, aFolder.string()},
      {{"--support-files"}, 2, "usage"},
      {{"--app-version", "1.2.3"}, 2, "usage"},
      {{"--app-version", "", "--support-files"}, 2, "usage"},
      {{"--sample-loop=yes"}, 2, "usage"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.front());
    // Folders bad0, bad1 and so on keep one case's ports file and messages out of the next.
    Program program(world.Root() / ("bad" + std::to_string(n++)), c.flags);
    EXPECT_FALSE(program.Started());
    // The child was normally reaped while Started() waited, so Stop() sends no signal and reports
    // the program's own exit code.
    EXPECT_EQ(program.Stop(), c.exitCode);
    EXPECT_NE(program.Errors().find(c.message), std::string::npos) << program.Errors();
  }
  // The file that is no database is left as it was.
  EXPECT_EQ(qvtest::ReadFile(notADatabase), std::string(4096, 'x'));
}

}  // namespace
}  // namespace devtest

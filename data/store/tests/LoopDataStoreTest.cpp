/*
 * Runs the loop data store against real folders in a test world and judges it by what is left on
 * disk as well as by its answers. The tests lay out files and symbolic links, call the store, then
 * read bytes or records back; the round-trip test saves what it loaded once more to catch drift. A
 * tree outside the loops folder holds what links point to, and has to stay unchanged. The store is
 * one shared object, so each test's starting point is the disk alone.
 */
#include "data/store/LoopDataStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/model/CLoopItem.h"
#include "data/model/CStudioFrameItem.h"
#include "foundation/RegKey.h"
#include "foundation/log/tests/LogCapture.h"
#include "platform/files/SafeFileWriter.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class LoopDataStoreTest : public qvtest::PrivateWorldTest {
 protected:
  // The data folder must exist before any call, since GetLoopFolder answers with an empty path
  // without one. Loops is not made here: the store has to create it, and one test puts a link in
  // its place.
  LoopDataStoreTest() {
    RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
    fs::create_directories(Data());
  }
  fs::path Data() const { return world.DataHome() / "Quorvale"; }
  fs::path Loops() const { return Data() / "Loops"; }
  fs::path Outside() const { return world.Root() / "outside"; }
  std::string Xml(const char* folder) {
    return qvtest::ReadFile(Loops() / folder / "loopdata.xml");
  }

  // The loop id is fixed at 12 because Describe prints it: a frame loaded for loop 12 must carry
  // the same id to compare equal. Tests that save under another loop id pass no frames from here.
  static std::unique_ptr<CStudioFrameItem> MakeFrame(DWORD id, bool notOnService, DWORD order) {
    auto frame = std::make_unique<CStudioFrameItem>();
    frame->SetLocalId(id, notOnService);
    frame->SetLoopId(12);
    frame->SetOrderNum(order);
    return frame;
  }
  // Every field that loopdata.xml carries, in one comparable text.
  static std::string Describe(const CStudioFrameItem& f, bool withFrameId = true) {
    // One string compares all fields at once, and a failure prints both versions. A field added to
    // loopdata.xml has to be added here too, or the round-trip tests would pass while it is lost.
    std::string text =
        std::to_string(f.GetLocalId()) + (f.IsNotOnService() ? " new" : " live") +
        " loop=" + std::to_string(f.GetLoopId()) + " order=" + std::to_string(f.GetOrderNum()) +
        " desc=" + f.GetCaption().str() + " author=" + f.GetAuthorName().str() +
        " created=" + std::to_string(f.GetCreationDate()) +
        " flags=" + std::to_string(f.GetFlags()) + " action=" + f.GetUrl().str() +
        " save=" + std::to_string(f.IsSaveable()) + " rot=" + std::to_string(f.GetRotation()) +
        " mods=" + std::to_string(f.GetLocalModify()) + "/" + std::to_string(f.GetZoomModify()) +
        "/" + std::to_string(f.GetThumbModify()) + " imf=" + std::to_string(f.IsMyFrame()) +
        " thumb=" + f.GetThumbnailPath().str() + " zoom=" + f.GetZoomImagePath().str();
    if (withFrameId) text += " frameid=" + std::to_string(f.GetFrameId());
    CString name, data;
    for (int i = 0; f.GetPluginDataAt(i, name, data); ++i)
      text += " [" + name.str() + "=" + data.str() + "]";
    return text;
  }

  // Instance gives the same object to every test. That is harmless while the store keeps nothing
  // in memory; a cache added to it would make the tests that reuse loop 12 depend on their order.
  CLoopDataStore& store = *CLoopDataStore::Instance();
};

TEST_F(LoopDataStoreTest, FoldersAndImagePaths) {
  const std::string loops = Loops().string() + "/";
  EXPECT_EQ(store.GetLoopFolder(12, "", false), loops + "12/");
  EXPECT_FALSE(fs::exists(Loops() / "12"));
  EXPECT_EQ(store.GetLoopFolder(12, "-draft", true), loops + "12-draft/");
  EXPECT_TRUE(fs::is_directory(Loops() / "12-draft"));

  struct Case {
    int kind;
    const char* expected;
  } cases[] = {{0, "12-draft/Thumbs/5"},
               {1, "12-draft/Zooms/5"},
               {2, "12-draft/Originals/5"},
               {7, "12-draft/5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(store.GetFrameImagePath(12, "-draft", 5, c.kind), loops + c.expected);
  }
  EXPECT_TRUE(fs::is_directory(Loops() / "12-draft/Originals"));

  const std::string original = loops + "12-draft/Originals/5";
  EXPECT_TRUE(store.IsInImageFolder(12, 2, original.c_str(), "-draft"));
  EXPECT_FALSE(store.IsInImageFolder(12, 2, original.c_str(), ""));
  EXPECT_FALSE(store.IsInImageFolder(12, 0, original.c_str(), "-draft"));

  // With create set, a suffix joined unchecked could make folders outside Loops. The refusal has
  // to carry through GetFrameImagePath as well, giving an empty path rather than a bare Thumbs/5.
  EXPECT_EQ(store.GetLoopFolder(12, "/../../etc", true), "") << "a suffix never leaves Loops";
  EXPECT_EQ(store.GetFrameImagePath(12, "/x", 5, 0), "");
}

// The texts hold what XML writing and reading tends to change: quotes, ampersands, line breaks,
// tabs, and leading, trailing or doubled spaces. The plug-in data adds markup, an ampersand that
// is already escaped and text that is not XML, so escaping has to be undone exactly once.
TEST_F(LoopDataStoreTest, FullFormReadsBackTheSameDraft) {
  CLoopItem loop;
  loop.SetLocalId(12);
  loop.SetCaption("Summer & \"friends\"");
  loop.SetKeywords("beach, <sun>");
  loop.SetDescription("Line one\nline two\ttabbed  ");
  loop.SetNextFrameID(16777300);

  CStudioFrameList frames;
  auto live = MakeFrame(7, false, 2);
  live->SetFrameId(7007);
  live->SetCaption("  spaced caption ");
  live->SetAuthorName("Ann");
  live->SetCreationDate(123456);
  live->SetFlags(5);
  live->SetUrl("qv://OpenZoomView?x#Look");
  live->SetSaveable(false);
  live->SetRotation(90);
  live->SetLocalModify(1);
  live->SetZoomModify(2);
  live->SetThumbModify(3);
  live->SetMyFrame(true);
  live->SetThumbnailPath("/data/Loops/12-draft/Thumbs/7");
  live->SetZoomImagePath("/data/Loops/12-draft/Zooms/7");
  live->SetPluginData("Edit", "<obj kind=\"text\"><line>a &amp; b</line></obj>");
  live->SetPluginData("Notes", "plain & <not xml> text\nwith a line break");
  live->SetPluginData("Pretty", "<obj>\n  <a/>\n</obj>");
  frames.push_back(std::move(live));
  // This frame is second in the list but has order 1, so it is first after loading and the
  // comparisons below cross the indexes. Its rotation of -90 is left out of the file, while the
  // other frame's 90 is kept.
  auto added = MakeFrame(16777217, true, 1);
  added->SetCaption("");
  added->SetRotation(-90);
  frames.push_back(std::move(added));
  CStudioFrameList deleted;
  deleted.push_back(MakeFrame(3, false, 0));
  // A deleted frame with id 0 does not survive the trip: two go in, and only the one with id 3
  // comes back.
  deleted.push_back(MakeFrame(0, false, 0));

  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, &deleted, "-draft", false));
  const std::string xml = Xml("12-draft");
  EXPECT_EQ(xml.rfind("<loop id=\"12\" name=", 0), 0u) << xml;
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
  EXPECT_NE(xml.find("<deleteframes>"), std::string::npos);
  EXPECT_EQ(xml.find("rotation=\"-90\""), std::string::npos);

  CLoopItem read;
  read.SetLocalId(12);
  CStudioFrameList readFrames;
  CStudioFrameList readDeleted;
  ASSERT_TRUE(store.LoadLoopData(&read, &readFrames, &readDeleted, "-draft"));
  EXPECT_EQ(read.GetCaption(), loop.GetCaption());
  EXPECT_EQ(read.GetKeywords(), loop.GetKeywords());
  EXPECT_EQ(read.GetDescription(), loop.GetDescription());
  EXPECT_EQ(read.GetNextFrameID(), 16777300u);

  ASSERT_EQ(readFrames.size(), 2u);
  // Sorted by order; the rotation that was not written keeps its default.
  frames[1]->SetRotation(0);
  EXPECT_EQ(Describe(*readFrames[0]), Describe(*frames[1]));
  EXPECT_EQ(Describe(*readFrames[1]), Describe(*frames[0]));
  ASSERT_EQ(readDeleted.size(), 1u);
  EXPECT_EQ(Describe(*readDeleted[0]), Describe(*deleted[0]));

  // Saved again and read again: nothing drifts (no escaping piles up).
  ASSERT_TRUE(store.SaveLoopData(&read, &readFrames, &readDeleted, "-draft", false));
  CLoopItem second;
  second.SetLocalId(12);
  CStudioFrameList secondFrames;
  ASSERT_TRUE(store.LoadLoopData(&second, &secondFrames, nullptr, "-draft"));
  ASSERT_EQ(secondFrames.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(Describe(*secondFrames[i]), Describe(*readFrames[i]));
}

// The counter is raised before it is used: from 16777220, frame b gets 16777221 and frame c gets
// 16777222, which the loop then keeps as the last number handed out. A frame without an id also
// counts as not on the service. Element names match in either case, and sorting puts FRAME 9, with
// order 1, first.
TEST_F(LoopDataStoreTest, DraftFramesWithoutIdTakeTheNextFrameId) {
  qvtest::WriteFile(Loops() / "12-draft/loopdata.xml",
                    "<loop id=\"12\" name=\"n\" NextFrameID=\"16777220\">\n"
                    "  <frames>\n"
                    "    <frame order=\"2\" desc=\"b\" localmodify=\"0\"/>\n"
                    "    <FRAME id=\"9\" onserver=\"1\" order=\"1\" localmodify=\"1\"/>\n"
                    "    <frame order=\"3\" desc=\"c\"/>\n"
                    "    <picture id=\"50\"/>\n"
                    "    <frame id=\"51\"/>\n"
                    "  </frames>\n"
                    "  <other/>\n"
                    "</loop>\n");
  CLoopItem loop;
  loop.SetLocalId(12);
  CStudioFrameList frames;
  ASSERT_TRUE(store.LoadLoopData(&loop, &frames, nullptr, "-draft"));
  ASSERT_EQ(frames.size(), 3u) << "the list stops at the first element that is not a frame";
  EXPECT_EQ(frames[0]->GetLocalId(), 9u);
  EXPECT_FALSE(frames[0]->IsNotOnService());
  EXPECT_EQ(frames[0]->GetLocalModify(), 1);
  EXPECT_EQ(frames[1]->GetLocalId(), 16777221u);
  EXPECT_TRUE(frames[1]->IsNotOnService());
  EXPECT_EQ(frames[1]->GetLocalModify(), 0);
  EXPECT_EQ(frames[2]->GetLocalId(), 16777222u);
  EXPECT_EQ(loop.GetNextFrameID(), 16777222u);
}

TEST_F(LoopDataStoreTest, PluginFormCarriesOnlyPluginDataOfKnownFrames) {
  CLoopItem loop;
  loop.SetLocalId(12);
  loop.SetCaption("Live loop");
  CStudioFrameList frames;
  frames.push_back(MakeFrame(1, false, 1));
  frames.push_back(MakeFrame(2, false, 2));
  frames[1]->SetFrameId(202);
  frames[1]->SetCaption("not written in this form");
  // How a value is stored depends on whether printing it again gives the same text. This one
  // already has TinyXML's own form and is embedded as elements; the single quotes of the next
  // would come back as double ones, so it is written as escaped text. Frame 1 has no plug-in data
  // and gets no element.
  frames[1]->SetPluginData("Edit", "<obj a=\"1\" />");
  frames[1]->SetPluginData("Loose", "<obj a='1'/>");
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, nullptr, "", true));
  EXPECT_EQ(Xml("12"),
            "<loop id=\"12\">\n"
            "    <frames>\n"
            "        <frame id=\"2\" frameid=\"202\" order=\"2\">\n"
            "            <plugins>\n"
            "                <plugin name=\"Edit\">\n"
            "                    <obj a=\"1\" />\n"
            "                </plugin>\n"
            "                <plugin name=\"Loose\">&lt;obj a=&apos;1&apos;/&gt;</plugin>\n"
            "            </plugins>\n"
            "        </frame>\n"
            "    </frames>\n"
            "</loop>\n");

  // Read into the loop's frames as they come from the database again.
  CLoopItem again;
  again.SetLocalId(12);
  again.SetCaption("Live loop");
  CStudioFrameList fresh;
  fresh.push_back(MakeFrame(1, false, 1));
  fresh.push_back(MakeFrame(2, false, 2));
  ASSERT_TRUE(store.LoadLoopData(&again, &fresh, nullptr, ""));
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0]->GetPluginDataCount(), 0);
  CString name, data;
  ASSERT_TRUE(fresh[1]->GetPluginDataAt(0, name, data));
  EXPECT_EQ(name, "Edit");
  EXPECT_EQ(data, "<obj a=\"1\" />");
  ASSERT_TRUE(fresh[1]->GetPluginDataAt(1, name, data));
  EXPECT_EQ(data, "<obj a='1'/>") << "markup TinyXML would print otherwise stays text";
  EXPECT_EQ(fresh[1]->GetFrameId(), 0u) << "the live frame's service id comes from the database";
  EXPECT_EQ(again.GetCaption(), "Live loop");

  CStudioFrameList other;
  other.push_back(MakeFrame(5, false, 1));
  ASSERT_TRUE(store.LoadLoopData(&again, &other, nullptr, ""));
  EXPECT_EQ(other.size(), 1u) << "elements of unknown frames are skipped, none added";
  EXPECT_EQ(other[0]->GetPluginDataCount(), 0);
}

// False does not mean a failed write here: there was nothing to store, and the old file has to go
// so that a later load cannot bring back plug-in data the frames no longer have.
TEST_F(LoopDataStoreTest, PluginFormWithoutPluginDataDeletesTheFile) {
  qvtest::WriteFile(Loops() / "12/loopdata.xml", "<loop id=\"12\"/>");
  CLoopItem loop;
  loop.SetLocalId(12);
  CStudioFrameList frames;
  frames.push_back(MakeFrame(1, false, 1));
  EXPECT_FALSE(store.SaveLoopData(&loop, &frames, nullptr, "", true));
  EXPECT_FALSE(fs::exists(Loops() / "12/loopdata.xml"));
  EXPECT_FALSE(store.HasLoopData(12, ""));
}

TEST_F(LoopDataStoreTest, LoopWithoutFramesHasNoFramesElement) {
  CLoopItem loop;
  loop.SetLocalId(3);
  loop.SetCaption("empty");
  CStudioFrameList frames;
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, nullptr, "-draft", false));
  // The whole text is compared, so an empty frames or deleteframes element would fail the test.
  // NextFrameID is written although the test never sets it, from the loop's default of 16777216.
  EXPECT_EQ(Xml("3-draft"), "<loop id=\"3\" name=\"empty\" NextFrameID=\"16777216\" />\n");
  EXPECT_TRUE(store.HasLoopData(3, "-draft"));
}

TEST_F(LoopDataStoreTest, BrokenFileIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated", "<loop id=\"12\" name=\"x\"><frames><frame id=\"1\""},
      {"not xml", "this is not a loop"},
      {"empty", ""},
      {"unclosed", "<loop id=\"12\"><frames><frame id=\"1\"/>"},
      {"nul byte", std::string("<loop id=\"12\" name=\"a") + '\0' + "b\"/>"},
      {"too large",
       "<loop id=\"12\">" + std::string(CLoopDataStore::kMaxLoopDataSize, ' ') + "</loop>"},
      {"too deep",
       [] {
         // Only the depth and the missing end tags are wrong here: 100000 opening tags take about
         // 300 KB, well under the size bound, but nest far past the 256 levels allowed. A parser
         // that recurses for each level could run out of stack.
         std::string s = "<loop id=\"12\">";
         for (int i = 0; i < 100000; ++i)
           s += "<a>";
         return s;
       }()},
      // Quadratic in the parser: each attribute is compared with the
      // element's others. Near the size bound, each would parse for minutes.
      {"one element with a million attributes",
       [] {
         std::string s = "<loop id=\"12\"><frames><frame";
         for (int i = 0; i < 1000000; ++i)
           s += " a" + std::to_string(i) + "=''";
         return s + "/></frames></loop>";
       }()},
      {"attributes spread over many elements",
       [] {
         // Each element stays under its own limit, with 200 attributes against 256, but 2000
         // elements bring 400000 in all, above kMaxXmlAttributes of 262144. Only a count over the
         // whole file catches this.
         std::string s = "<loop id=\"12\"><frames>";
         for (int i = 0; i < 2000; ++i) {
           s += "<frame";
           for (int j = 0; j < 200; ++j)
             s += " a" + std::to_string(j) + "=''";
           s += "/>";
         }
         return s + "</frames></loop>";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Loops());
    const fs::path file = Loops() / "12-draft/loopdata.xml";
    qvtest::WriteFile(file, c.content);
    qvtest::WriteFile(Loops() / "12-draft/Originals/1", "photo");
    qvtest::LogCapture log(world.Root() / "log/server.log");

    CLoopItem loop;
    loop.SetLocalId(12);
    loop.SetCaption("kept");
    CStudioFrameList frames;
    // The records hold values before the load. A loader that filled them while still parsing would
    // be caught by files that go wrong late, such as the unclosed one, whose loop and frame
    // elements can be read before the error shows.
    frames.push_back(MakeFrame(1, false, 1));
    CStudioFrameList deleted;
    EXPECT_FALSE(store.LoadLoopData(&loop, &frames, &deleted, "-draft"));
    EXPECT_EQ(loop.GetCaption(), "kept");
    EXPECT_EQ(loop.GetNextFrameID(), CLoopItem::kDefaultNextFrameID);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(qvtest::ReadFile(file), c.content) << "the file stays as it was";
    EXPECT_EQ(qvtest::ReadFile(Loops() / "12-draft/Originals/1"), "photo");

    auto texts = qvtest::LogCapture::Texts(log.StopAndRead());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
      return t.rfind("Refused loopdata.xml of loop 12-draft: ", 0) == 0;
    }));
  }
}

TEST_F(LoopDataStoreTest, StrayBytesInTextsAreRepairedNotRefused) {
  // A caption with a byte that starts no valid UTF-8 sequence, and a lead
  // byte whose continuation never comes.
  const fs::path file = Loops() / "12-draft/loopdata.xml";
  qvtest::WriteFile(file,
                    "<loop id=\"12\" name=\"caf\xC3\x34 \xFF\"><frames>"
                    "<frame id=\"1\" desc=\"end\xE2\x82\"/></frames></loop>");
  CLoopItem loop;
  loop.SetLocalId(12);
  CStudioFrameList frames;
  CStudioFrameList deleted;
  ASSERT_TRUE(store.LoadLoopData(&loop, &frames, &deleted, "-draft"));
  // C3 announces a two-byte sequence, but 34, the digit 4, is no continuation, so only C3 becomes
  // U+FFFD and the 4 stays; FF becomes another. The literal is split before the 4 because a hex
  // escape takes in every hex digit that follows, so BD4 would be read as one escape.
  EXPECT_EQ(loop.GetCaption(),
            "caf\xEF\xBF\xBD"
            "4 \xEF\xBF\xBD");
  ASSERT_EQ(frames.size(), 1u);
  // E2 82 begins a three-byte sequence that the closing quote cuts off. The two bytes together
  // give one U+FFFD, not one each.
  EXPECT_EQ(frames[0]->GetCaption(), "end\xEF\xBF\xBD");

  // From then on the texts go round unchanged.
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, &deleted, "-draft", false));
  CLoopItem again;
  again.SetLocalId(12);
  CStudioFrameList reloaded;
  ASSERT_TRUE(store.LoadLoopData(&again, &reloaded, &deleted, "-draft"));
  EXPECT_EQ(again.GetCaption(), loop.GetCaption());
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(Describe(*reloaded[0]), Describe(*frames[0]));
}

TEST_F(LoopDataStoreTest, LinkedLoopDataIsNotRead) {
  qvtest::WriteFile(Outside() / "loopdata.xml", "<loop id=\"12\" name=\"from outside\"/>");
  fs::create_directories(Loops() / "12-draft");
  fs::create_symlink(Outside() / "loopdata.xml", Loops() / "12-draft/loopdata.xml");
  CLoopItem loop;
  loop.SetLocalId(12);
  CStudioFrameList frames;
  EXPECT_FALSE(store.LoadLoopData(&loop, &frames, nullptr, "-draft"));
  EXPECT_EQ(loop.GetCaption(), "");
  EXPECT_FALSE(store.HasLoopData(12, "-draft"));
}

TEST_F(LoopDataStoreTest, SavingReplacesTheFileWholeOrReportsFailure) {
  CLoopItem loop;
  loop.SetLocalId(12);
  loop.SetCaption("first");
  CStudioFrameList frames;
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, nullptr, "-draft", false));
  // A link in place of the file is replaced, not written through.
  fs::remove(Loops() / "12-draft/loopdata.xml");
  qvtest::WriteFile(Outside() / "target", "untouched");
  fs::create_symlink(Outside() / "target", Loops() / "12-draft/loopdata.xml");
  loop.SetCaption("second");
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, nullptr, "-draft", false));
  // Reading follows links, so finding the new name here does not yet show that the link was
  // replaced. The untouched target in the next check does.
  EXPECT_NE(Xml("12-draft").find("name=\"second\""), std::string::npos);
  EXPECT_EQ(qvtest::ReadFile(Outside() / "target"), "untouched");
  for (const auto& entry : fs::directory_iterator(Loops() / "12-draft"))
    EXPECT_EQ(entry.path().filename(), "loopdata.xml") << "no temporary file is left";

  // The folder cannot be made: the failure is reported.
  qvtest::WriteFile(Loops() / "13-draft", "a file where the folder should be");
  loop.SetLocalId(13);
  EXPECT_FALSE(store.SaveLoopData(&loop, &frames, nullptr, "-draft", false));
  EXPECT_FALSE(store.SaveLoopData(nullptr, &frames, nullptr, "-draft", false));
  EXPECT_FALSE(store.SaveLoopData(&loop, nullptr, nullptr, "-draft", false));
}

TEST_F(LoopDataStoreTest, DeletingFrameImagesAndLoopData) {
  for (const char* kind : {"Thumbs", "Zooms", "Originals"}) {
    qvtest::WriteFile(Loops() / "12" / kind / "5", "x");
    qvtest::WriteFile(Loops() / "12" / kind / "6", "x");
  }
  store.DeleteFrameImages(12, 5, 1, "");
  EXPECT_FALSE(fs::exists(Loops() / "12/Zooms/5"));
  EXPECT_TRUE(fs::exists(Loops() / "12/Thumbs/5"));
  store.DeleteFrameImages(12, 5, CLoopDataStore::kAllImages, "");
  for (const char* kind : {"Thumbs", "Zooms", "Originals"}) {
    EXPECT_FALSE(fs::exists(Loops() / "12" / kind / "5")) << kind;
    EXPECT_TRUE(fs::exists(Loops() / "12" / kind / "6")) << kind;
  }

  qvtest::WriteFile(Loops() / "12/loopdata.xml", "<loop/>");
  EXPECT_TRUE(store.DeleteLoopData(12, "", true));
  EXPECT_FALSE(store.DeleteLoopData(12, "", true)) << "nothing left to delete";
  EXPECT_TRUE(fs::exists(Loops() / "12/Thumbs/6"));
  EXPECT_TRUE(store.DeleteLoopData(12, "", false));
  EXPECT_FALSE(fs::exists(Loops() / "12"));
  EXPECT_TRUE(store.DeleteLoopData(12, "", false)) << "a missing folder is already gone";
}

TEST_F(LoopDataStoreTest, DeletionNeverFollowsLinksOutOfTheLoopsFolder) {
  // The outside tree uses the names the store would look for, Zooms/5 and a folder 12, so
  // following either link would hit a real file and be noticed.
  qvtest::WriteFile(Outside() / "Zooms/5", "outside zoom");
  qvtest::WriteFile(Outside() / "12/keep", "outside loop");
  fs::create_directories(Loops() / "12");
  fs::create_directory_symlink(Outside() / "Zooms", Loops() / "12/Zooms");
  store.DeleteFrameImages(12, 5, CLoopDataStore::kAllImages, "");
  EXPECT_EQ(qvtest::ReadFile(Outside() / "Zooms/5"), "outside zoom");

  // The loops folder itself replaced by a link: nothing behind it goes.
  fs::remove_all(Loops());
  // remove_all took away the Zooms link itself, not the folder behind it, so the outside tree is
  // still complete. Loops/12 now leads to outside/12 for code that follows links. The store has to
  // answer false, unlike for a missing loop folder, which counts as deleted.
  fs::create_directory_symlink(Outside(), Loops());
  EXPECT_FALSE(store.DeleteLoopData(12, "", false));
  EXPECT_EQ(qvtest::ReadFile(Outside() / "12/keep"), "outside loop");
}

class ProgressLog : public IProgressSink {
 public:
  void SetProgress(int percent) override { reports.push_back(percent); }
  std::vector<int> reports;
};

TEST_F(LoopDataStoreTest, CopyLoopFolderCopiesDataAndOriginalsWithProgress) {
  qvtest::WriteFile(Loops() / "12/loopdata.xml", "<loop id=\"12\"/>");
  for (const char* name : {"1", "2", "3"})
    qvtest::WriteFile(Loops() / "12/Originals" / name, std::string("photo ") + name);
  qvtest::WriteFile(Outside() / "secret", "not a photo of this loop");
  // The link and the subfolder below are skipped and count neither as files nor as failures. Three
  // photos remain, so the reports are 0, 50/3, 100/3 and 50 in whole numbers, that is 0, 16, 33
  // and 50, and the call still returns true.
  fs::create_symlink(Outside() / "secret", Loops() / "12/Originals/4");
  fs::create_directories(Loops() / "12/Originals/sub");
  qvtest::WriteFile(Loops() / "12-draft/Originals/old", "stale");

  ProgressLog progress;
  EXPECT_TRUE(store.CopyLoopFolder(12, "-draft", &progress));
  EXPECT_EQ(progress.reports, (std::vector<int>{0, 16, 33, 50}));
  EXPECT_EQ(Xml("12-draft"), "<loop id=\"12\"/>");
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(Loops() / "12-draft/Originals"))
    copied.push_back(entry.path().filename());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12-draft/Originals/2"), "photo 2");
  EXPECT_TRUE(fs::is_directory(Loops() / "12-draft/Thumbs"));
  EXPECT_TRUE(fs::is_directory(Loops() / "12-draft/Zooms"));
}

TEST_F(LoopDataStoreTest, CopyLoopFolderWithoutDataOrSuffixCopiesNothing) {
  ProgressLog progress;
  EXPECT_FALSE(store.CopyLoopFolder(12, "-draft", &progress));
  // A copy that stops for want of loopdata.xml still reports 50, with no 0 before it, so the
  // progress reaches the end of this operation's share even on failure.
  EXPECT_EQ(progress.reports, std::vector<int>{50});
  EXPECT_FALSE(store.CopyLoopFolder(12, "-draft", nullptr));

  qvtest::WriteFile(Loops() / "12/loopdata.xml", "<loop id=\"12\"/>");
  qvtest::WriteFile(Loops() / "12/Originals/1", "photo");
  EXPECT_FALSE(store.CopyLoopFolder(12, "", nullptr)) << "a folder is never copied onto itself";
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12/Originals/1"), "photo");
}

TEST_F(LoopDataStoreTest, CopyOriginalsFolderPublishesTheDraftsOriginals) {
  qvtest::WriteFile(Loops() / "12-draft/Originals/1", "edited 1");
  qvtest::WriteFile(Loops() / "12-draft/Originals/2", "new 2");
  qvtest::WriteFile(Loops() / "12/Originals/1", "old 1");
  qvtest::WriteFile(Loops() / "12/Originals/9", "old 9");

  EXPECT_TRUE(store.CopyOriginalsFolder(12, "-draft", false, false));
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12/Originals/1"), "edited 1");
  EXPECT_TRUE(fs::exists(Loops() / "12/Originals/9"));

  EXPECT_TRUE(store.CopyOriginalsFolder(12, "-draft", true, true));
  EXPECT_FALSE(fs::exists(Loops() / "12/Originals/9")) << "target emptied first";
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12/Originals/2"), "new 2");
  EXPECT_TRUE(fs::is_directory(Loops() / "12-draft/Originals"));
  EXPECT_TRUE(fs::is_empty(Loops() / "12-draft/Originals")) << "source emptied after";

  EXPECT_FALSE(store.CopyOriginalsFolder(13, "-draft", false, false)) << "no source folder";
  // Both flags are set, the most destructive combination: with source and target the same folder,
  // emptying the target would lose the photos before they were copied. The refusal has to come
  // before any deletion.
  EXPECT_FALSE(store.CopyOriginalsFolder(12, "", true, true));
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12/Originals/2"), "new 2");
}

// The inodes flushed to disk while a test records them.
std::set<ino_t> g_flushed;

// Notes the inode, then really syncs and passes on the result of fsync. An inode stays with a file
// through a rename, so a file flushed under another name before it is moved into place is still
// found through its final path.
int RecordFlush(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) g_flushed.insert(st.st_ino);
  return fsync(fd);
}

TEST_F(LoopDataStoreTest, SavedDataAndPublishedOriginalsReachTheDiskWithTheirFolders) {
  // A failed ASSERT returns from the test function, so the hook is taken out in a destructor;
  // otherwise later tests would go on recording.
  struct Recording {
    Recording() {
      g_flushed.clear();
      platform::files::SetSyncForTesting(&RecordFlush);
    }
    ~Recording() { platform::files::SetSyncForTesting(nullptr); }
  } recording;
  CLoopItem loop;
  loop.SetLocalId(12);
  CStudioFrameList frames;
  ASSERT_TRUE(store.SaveLoopData(&loop, &frames, nullptr, "-draft", false));
  qvtest::WriteFile(Loops() / "12-draft/Originals/1", "edited 1");
  // The draft's copy is deleted once published: the published one must
  // survive a power cut by then.
  ASSERT_TRUE(store.CopyOriginalsFolder(12, "-draft", false, true));

  // Folders are checked besides the files because a new or renamed entry is durable only once its
  // directory is flushed too. Flushing the file alone can leave its data on disk without a name.
  for (const fs::path& path : {Loops() / "12-draft", Loops() / "12-draft/loopdata.xml",
                               Loops() / "12/Originals", Loops() / "12/Originals/1"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(g_flushed.count(st.st_ino), 1u) << path;
  }
}

TEST_F(LoopDataStoreTest, CopyOriginalsFolderKeepsTheSourceWhenACopyFails) {
  qvtest::WriteFile(Loops() / "12-draft/Originals/1", "edited 1");
  qvtest::WriteFile(Loops() / "12-draft/Originals/2", "edited 2");
  // A folder where file 2 should land makes its copy fail.
  fs::create_directories(Loops() / "12/Originals/2/inside");

  // File 1 arrives in the target, yet its source stays as well: with deleteSource set, one failed
  // copy keeps all the sources, not just that of the failed file, so the draft is still complete
  // for another try.
  EXPECT_FALSE(store.CopyOriginalsFolder(12, "-draft", false, true));
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12/Originals/1"), "edited 1");
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12-draft/Originals/2"), "edited 2");
  EXPECT_EQ(qvtest::ReadFile(Loops() / "12-draft/Originals/1"), "edited 1");
}

TEST_F(LoopDataStoreTest, CopiesNeverFollowLinkedFolders) {
  qvtest::WriteFile(Outside() / "photo", "outside");
  fs::create_directories(Loops() / "12-draft");
  fs::create_directory_symlink(Outside(), Loops() / "12-draft/Originals");
  // deleteSource is set, so following the link would both copy the outside photo and delete it at
  // its origin; the next two checks cover one each.
  EXPECT_FALSE(store.CopyOriginalsFolder(12, "-draft", false, true));
  EXPECT_FALSE(fs::exists(Loops() / "12/Originals/photo"));
  EXPECT_EQ(qvtest::ReadFile(Outside() / "photo"), "outside");

  // A linked target folder is neither emptied nor written into.
  qvtest::WriteFile(Loops() / "13/loopdata.xml", "<loop id=\"13\"/>");
  qvtest::WriteFile(Loops() / "13/Originals/1", "photo");
  fs::create_directories(Loops() / "13-draft");
  fs::create_directory_symlink(Outside(), Loops() / "13-draft/Originals");
  // The target's Originals is emptied before copying, so following this link would first delete
  // the outside photo and then put file 1 beside it. The checks below look for both.
  EXPECT_FALSE(store.CopyLoopFolder(13, "-draft", nullptr));
  EXPECT_EQ(qvtest::ReadFile(Outside() / "photo"), "outside");
  EXPECT_FALSE(fs::exists(Outside() / "1"));
}

}  // namespace

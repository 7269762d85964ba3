// msg.dat and exclMesg.dat: what a restart brings back, how the files are
// replaced, and files that are damaged, foreign or too large.
#include <sys/stat.h>
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "replication/messages/CMessageList.h"
#include "replication/messages/MessageFiles.h"
#include "replication/tests/MessageListTestSupport.h"

namespace {

namespace fs = std::filesystem;

// These tests exercise how the message list's two files are written, replaced and read back. Most
// put files into the DB folder before Start(), since loading happens as the service comes up, or
// post events and call Restart(). They then compare what the list answers through Walk(),
// GetMessage() and IsLoopExcluded() with what was stored. Others open the saved files with TinyXML
// to check their layout. The bounds test needs no running service and calls the writer and parser
// in message_files directly.
class MessageFilesTest : public mtest::MessageListWorld {
 protected:
  std::string ServerLog() const { return qvtest::ReadFile(DataFolder() / "Logs/server.log"); }
  // Polls, rereading the whole log each time, so a line that is written a little late is still
  // found.
  bool Logged(const std::string& text) const {
    return qvtest::WaitFor([&] { return ServerLog().find(text) != std::string::npos; });
  }

  // A msg.dat entry.
  static std::string Entry(const std::string& key, int loopId, int timeStamp, int type = 4) {
    // The key goes into the XML unescaped, both as the key and inside the text, so it must not
    // contain quotes, ampersands or angle brackets. The default type 4 is the one loop deletion
    // messages carry.
    return "<message><key value=\"" + key + "\"/><data message=\"text " + key +
           "\" author=\"\" timestamp=\"" + std::to_string(timeStamp) + "\" loopid=\"" +
           std::to_string(loopId) + "\" frameid=\"0\" msgtype=\"" + std::to_string(type) +
           "\" looptype=\"0\" count=\"1\" looptitle=\"t\"/></message>";
  }
  // The unread number is written as given and need not match the number of entries. Tests use that
  // to see whether the list takes the number from the file or counts for itself.
  static std::string MessagesFile(const std::string& entries, int unread = 0) {
    return "<?xml version=\"1.0\" ?><messageslist NumNewMessages=\"" + std::to_string(unread) +
           "\">" + entries + "</messageslist>";
  }
};

TEST_F(MessageFilesTest, MessagesAndExcludedLoopsSurviveARestart) {
  Start();
  // Mixes characters that XML must escape with whitespace that a careless reader would fold or
  // trim, and a two-byte UTF-8 letter. It must not contain an apostrophe, because the next
  // statements place it in a quoted SQL literal.
  const std::string caption = "Tom & \"Jerry\" <3>\n  two\tspaces \xC3\xBC";
  AddLoop(7, "x", 2);
  Run("UPDATE QV_TAB_LOOP SET CAPTION = '" + caption + "' WHERE LOCAL_ID = 7");
  AddFrame(7, 70, "ann & <b>");
  AddLoop(5, "Five", 1);
  // Posting the same photo twice gives the stored message a count of 2, so the count check after
  // the restart compares something other than 1.
  mtest::PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  mtest::PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  mtest::PostMember(5, "carol");
  mtest::PostLoopRemoved(12, "Gone");
  List()->AddExcludedLoop(7);
  List()->AddExcludedLoop(12);
  // The excluded loops are saved explicitly, while this test never calls SaveMessages() itself.
  List()->SaveExclusionList();

  const std::vector<std::string> keys = {"7-frame", "5-subscriber", "12-loopdelete"};
  // Copies are taken now because the restart replaces the list they came from.
  std::vector<CMessageItem> before(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_TRUE(List()->GetMessage(keys[i].c_str(), before[i])) << keys[i];
  // Checked before the restart as well: if the texts were already damaged on the way in, comparing
  // before with after would still succeed.
  EXPECT_EQ(before[0].GetLoopTitle().str(), caption);
  EXPECT_EQ(before[0].GetAuthor().str(), "ann & <b>");
  const int unread = List()->GetNumNewMessages();
  // The two photo events form one group, and the new member and the deleted loop add one each,
  // which makes 3.
  ASSERT_EQ(unread, 3);

  Restart();
  EXPECT_EQ(Walk().size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    CMessageItem after;
    ASSERT_TRUE(List()->GetMessage(keys[i].c_str(), after));
    EXPECT_EQ(after.GetMessage(), before[i].GetMessage());
    EXPECT_EQ(after.GetAuthor(), before[i].GetAuthor());
    EXPECT_EQ(after.GetLoopTitle(), before[i].GetLoopTitle());
    EXPECT_EQ(after.GetTimeStamp(), before[i].GetTimeStamp());
    EXPECT_EQ(after.GetLoopId(), before[i].GetLoopId());
    EXPECT_EQ(after.GetFrameId(), before[i].GetFrameId());
    EXPECT_EQ(after.GetMessageType(), before[i].GetMessageType());
    EXPECT_EQ(after.GetLoopType(), before[i].GetLoopType());
    EXPECT_EQ(after.GetCount(), before[i].GetCount());
  }
  EXPECT_EQ(List()->GetNumNewMessages(), unread);
  EXPECT_TRUE(List()->IsLoopExcluded(7));
  EXPECT_TRUE(List()->IsLoopExcluded(12));
  EXPECT_FALSE(List()->IsLoopExcluded(5));
  // The group count starts afresh.
  mtest::PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  CMessageItem message;
  ASSERT_TRUE(List()->GetMessage("7-frame", message));
  // The stored count was 2. Had the restart carried the group on, this event would have made it 3;
  // instead the message is rewritten with a count of 1.
  EXPECT_EQ(message.GetCount(), 1);
}

TEST_F(MessageFilesTest, TheFilesHoldTheirElementsAndAttributesInOrder) {
  Start();
  AddLoop(7, "Seven", 2);
  AddFrame(7, 70, "ann");
  mtest::PostLoopRemoved(12, "Gone");
  mtest::PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  List()->AddExcludedLoop(7);
  List()->SaveExclusionList();
  List()->SaveMessages();

  TiXmlDocument messages;
  ASSERT_TRUE(messages.LoadFile(DbFile("msg.dat").c_str()));
  const TiXmlElement* root = messages.RootElement();
  EXPECT_STREQ(root->Value(), "messageslist");
  EXPECT_STREQ(root->Attribute("NumNewMessages"), "2");
  std::vector<std::string> keys;
  for (const TiXmlElement* m = root->FirstChildElement("message"); m;
       m = m->NextSiblingElement("message")) {
    keys.push_back(m->FirstChildElement("key")->Attribute("value"));
  }
  // Keys are ordered as strings, so "12-loopdelete" comes before "7-frame" because '1' sorts
  // before '7'. Neither numeric loop order nor newest first would give this result.
  EXPECT_EQ(keys, (std::vector<std::string>{"12-loopdelete", "7-frame"})) << "key order";

  // The photo message is the second element because of the key order checked above.
  const TiXmlElement* data =
      root->FirstChildElement("message")->NextSiblingElement("message")->FirstChildElement("data");
  std::vector<std::string> names;
  for (const TiXmlAttribute* a = data->FirstAttribute(); a; a = a->Next())
    names.push_back(a->Name());
  // TinyXML hands out attributes in the order they stand in the file, so this pins the written
  // order and not just the set of names.
  EXPECT_EQ(names, (std::vector<std::string>{"message", "author", "timestamp", "loopid", "frameid",
                                             "msgtype", "looptype", "count", "looptitle"}));
  EXPECT_STREQ(data->Attribute("message"), "1 new photo in \"Seven\"");
  EXPECT_STREQ(data->Attribute("loopid"), "7");
  EXPECT_STREQ(data->Attribute("frameid"), "70");

  TiXmlDocument excluded;
  ASSERT_TRUE(excluded.LoadFile(DbFile("exclMesg.dat").c_str()));
  EXPECT_STREQ(excluded.RootElement()->Value(), "exclusionlist");
  EXPECT_STREQ(excluded.RootElement()->FirstChildElement("loop")->Attribute("loopid"), "7");
}

TEST_F(MessageFilesTest, SavingReplacesTheFileAndLeavesNoTemporaryFile) {
  qvtest::WriteFile(DbFile("msg.dat"), MessagesFile(Entry("3-loopdelete", 0, 1000)));
  // The second link has to exist before the service starts. Replacing the file gives the name
  // msg.dat to a new file, while old-msg.dat keeps pointing at the old one.
  fs::create_hard_link(DbFile("msg.dat"), DbFile("old-msg.dat"));
  const std::string oldContent = qvtest::ReadFile(DbFile("old-msg.dat"));
  Start();
  // Makes the list differ from the file it was loaded from, so the save has something new to show.
  mtest::PostLoopRemoved(4, "Gone");
  List()->SaveMessages();
  List()->SaveExclusionList();

  // A write into the file itself would show through the second link.
  EXPECT_EQ(qvtest::ReadFile(DbFile("old-msg.dat")), oldContent);
  EXPECT_NE(qvtest::ReadFile(DbFile("msg.dat")).find("4-loopdelete"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(DataFolder() / "DB")) {
    // Searches the whole name, so a temporary file is found whether ".tmp" ends the name or is
    // followed by more characters.
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  struct stat st {};
  ASSERT_EQ(stat(DbFile("msg.dat").c_str(), &st), 0);
  // The mask covers all group and other permission bits: mode 0600 leaves 0, while 0640 would
  // leave 0040 and fail.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the messages are the user's own";
}

TEST(MessageFileBoundsTest, FiftyLongMessagesFitTheBound) {
  // Every character of the texts escaped, at lengths beyond what the
  // windows show.
  const std::string worst(300, '"');
  std::vector<message_files::StoredMessage> messages(50);
  for (size_t i = 0; i < messages.size(); ++i) {
    // The index keeps the 50 keys distinct, and the ampersands make the keys grow under escaping
    // too.
    messages[i].key = std::to_string(i) + "-" + std::string(40, '&') + "-newframes";
    // A quote written as an XML entity takes six characters, so 300 of them become 1800. Three
    // such texts in each of 50 messages come to about 270,000 characters, which the size bound has
    // to leave room for.
    messages[i].message.SetMessage(CString(worst.c_str()));
    messages[i].message.SetAuthor(CString(worst.c_str()));
    messages[i].message.SetLoopTitle(CString(worst.c_str()));
    // Eleven characters, as long as a 32-bit number gets in decimal.
    messages[i].message.SetLoopId(-2147483647);
  }
  const std::string text = message_files::WriteMessages(2147483647, messages);
  EXPECT_LT(text.size(), message_files::kMaxFileSize);
  TiXmlDocument document;
  std::string reason;
  // Size is not the only limit the parser applies; it also refuses files with too many attributes.
  // A full list therefore has to pass the parser itself, or the program would ignore a file it
  // wrote.
  ASSERT_EQ(message_files::ParseXml(text, document, reason), message_files::ReadResult::kRead)
      << reason;
  int unread = 0;
  std::vector<message_files::StoredMessage> read;
  ASSERT_TRUE(message_files::ReadMessages(document, unread, read));
  EXPECT_EQ(read.size(), 50u);
}

// Since empty content stands for a folder, the case called "empty" has to hold a single space
// instead.
struct BadFile {
  const char* name;
  std::string content;  // empty: a folder in place of the file
};

// Builds the same cases, in name and order, for either file, so the caller can pair them by name.
// The valid text must be longer than 20 bytes, because some cases cut it 20 bytes from an end. The
// zero byte is built with a length, as a plain literal would end at it. The byte F0 opens a
// four-byte UTF-8 sequence: once ordinary text follows it, once the file ends there.
std::vector<BadFile> BadFiles(const std::string& root, const std::string& valid) {
  return {
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"not XML", "this is not XML at all"},
      {"empty", " "},
      {"larger than the bound",
       "<" + root + ">" + std::string(message_files::kMaxFileSize, ' ') + "</" + root + ">"},
      // Each would hold the parser for a long time: it compares every
      // attribute with the element's others.
      {"an element with twenty thousand attributes",
       [&] {
         std::string tag = "<" + root + "><loop";
         // Each attribute gets its own name, so the element has no duplicates and only their
         // number is out of bounds.
         for (int i = 0; i < 20000; ++i)
           tag += " a" + std::to_string(i) + "=''";
         return tag + "/></" + root + ">";
       }()},
      {"more attributes in all than any list of ours has",
       [&] {
         std::string many = "<" + root + ">";
         // Nine attributes are no more than a message's data element has, so no single element
         // stands out. Only the total, 8000 times 9 or 72,000, gives the file away.
         for (int i = 0; i < 8000; ++i)
           many += "<loop a='' b='' c='' d='' e='' f='' g='' h='' i=''/>";
         return many + "</" + root + ">";
       }()},
      {"nested a hundred thousand deep",
       [] {
         std::string deep;
         for (int i = 0; i < 100000; ++i)
           deep += "<a>";
         return deep;
       }()},
      {"holding a zero byte", valid.substr(0, 20) + std::string(1, '\0') + valid.substr(20)},
      {"not UTF-8", valid.substr(0, valid.size() - 20) + "\xF0" + valid.substr(valid.size() - 20)},
      {"ending in a lead byte", valid + "\xF0"},
      {"with a foreign root", "<somethingelse><loop loopid=\"7\"/></somethingelse>"},
      {"a folder", ""},
  };
}

TEST_F(MessageFilesTest, BadFilesAreIgnoredWithALogLine) {
  // The unread number 5 and the excluded loop 7 are there to be noticed: if anything were taken
  // from a bad file, the checks for 0 and for loop 7 below would fail.
  const std::string validMessages =
      MessagesFile(Entry("7-loopdelete", 0, 1000) + Entry("8-loopdelete", 0, 1001), 5);
  const std::string validExcluded =
      "<exclusionlist><loop loopid=\"7\"/><loop loopid=\"8\"/></exclusionlist>";
  for (const BadFile& messages : BadFiles("messageslist", validMessages)) {
    SCOPED_TRACE(messages.name);
    for (const BadFile& excluded : BadFiles("exclusionlist", validExcluded)) {
      // Keeps only the pair with the same name, so the service starts once for each kind of
      // damage, with both files bad in the same way.
      if (std::string(excluded.name) != messages.name) continue;
      // Clears whatever the previous round left, including folders that stand where the files
      // belong.
      fs::remove_all(DataFolder() / "DB");
      // Without this, Logged() would find the lines of an earlier round and succeed even if this
      // one logged nothing.
      fs::remove(DataFolder() / "Logs/server.log");
      for (const auto& [file, bad] :
           {std::pair{"msg.dat", &messages}, std::pair{"exclMesg.dat", &excluded}}) {
        if (bad->content.empty()) {
          fs::create_directories(DbFile(file));
        } else {
          qvtest::WriteFile(DbFile(file), bad->content);
        }
      }
      Start();
      EXPECT_TRUE(Walk().empty());
      EXPECT_EQ(List()->GetNumNewMessages(), 0);
      EXPECT_FALSE(List()->IsLoopExcluded(7));
      EXPECT_TRUE(Logged("Ignoring the messages file"));
      EXPECT_TRUE(Logged("Ignoring the excluded loops file"));
      // The list goes on working.
      mtest::PostLoopRemoved(3, "Gone");
      EXPECT_EQ(Walk().size(), 1u);
      CloseRaw();
      // The service must be down before the next round deletes its DB folder and log.
      CDataServer::DestroyInstance();
    }
  }
}

TEST_F(MessageFilesTest, AStrayByteInACaptionCostsOneCharacterNotTheFile) {
  Start();
  AddLoop(7, "x", 2);
  Run("UPDATE QV_TAB_LOOP SET CAPTION = CAST(X'536576F0656E' AS TEXT) WHERE LOCAL_ID = 7");
  AddFrame(7, 70, "ann");
  mtest::PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  // A second, undamaged message shows that the stray byte does not cost its neighbours either.
  mtest::PostLoopRemoved(12, "Gone");
  Restart();
  EXPECT_EQ(Walk().size(), 2u);
  CMessageItem message;
  ASSERT_TRUE(List()->GetMessage("7-frame", message));
  // The three bytes are U+FFFD, the Unicode replacement character, standing in for the single bad
  // byte. The literal is split because "e" is a hex digit and would otherwise be read as part of
  // the last escape.
  EXPECT_EQ(message.GetLoopTitle().str(),
            "Sev\xEF\xBF\xBD"
            "en");
}

TEST_F(MessageFilesTest, LoadingTakesWhatItCanAndKeepsDefaultsForTheRest) {
  qvtest::WriteFile(DbFile("msg.dat"),
                    "<?xml version=\"1.0\" ?>"
                    "<MessagesList NumNewMessages=\"4\">"
                    "<message><key value=\"7-frame\"/>"
                    "<data message=\"2 new photos\" loopid=\"7\" count=\"2\" timestamp=\"1000\"/>"
                    "</message>"
                    "<MESSAGE><key value=\"9-comment\"/><data message=\"c\" author=\"bob\" "
                    "timestamp=\"2000\" loopid=\"9\" frameid=\"90\" msgtype=\"2\" looptype=\"1\" "
                    "count=\"3\" looptitle=\"Nine\"/></MESSAGE>"
                    "<message><data message=\"no key\"/></message>"
                    "<message><key value=\"\"/><data message=\"empty key\"/></message>"
                    "<message><key value=\"5-subscriber\"/></message>"
                    "<other><key value=\"6-frame\"/><data message=\"not a message\"/></other>"
                    "</MessagesList>");
  Start();
  const std::vector<CMessageItem> all = Walk();
  // Two of the five message elements load. Letter case in element names does not matter, but a
  // message with no key, an empty key or no data element is skipped, as is an element of another
  // name.
  ASSERT_EQ(all.size(), 2u);
  // Taken from the file as it stands, although only two messages were loaded.
  EXPECT_EQ(List()->GetNumNewMessages(), 4);

  // The walk goes newest first, so the message stamped 2000 precedes the one stamped 1000,
  // although it comes later in the file.
  const CMessageItem& full = all[0];
  EXPECT_EQ(full.GetMessage().str(), "c");
  EXPECT_EQ(full.GetAuthor().str(), "bob");
  EXPECT_EQ(full.GetTimeStamp(), 2000);
  EXPECT_EQ(full.GetLoopId(), 9);
  EXPECT_EQ(full.GetFrameId(), 90);
  EXPECT_EQ(full.GetMessageType(), 2);
  EXPECT_EQ(full.GetLoopType(), 1);
  EXPECT_EQ(full.GetCount(), 3);
  EXPECT_EQ(full.GetLoopTitle().str(), "Nine");

  const CMessageItem& sparse = all[1];
  EXPECT_EQ(sparse.GetMessage().str(), "2 new photos");
  EXPECT_EQ(sparse.GetTimeStamp(), 1000);
  EXPECT_EQ(sparse.GetCount(), 2);
  EXPECT_EQ(sparse.GetFrameId(), 0);
  // A missing loop type reads as 2, unlike the missing frame id above, which reads as 0.
  EXPECT_EQ(sparse.GetLoopType(), 2);
  EXPECT_TRUE(sparse.GetAuthor().IsEmpty());
}

TEST_F(MessageFilesTest, TheOldestMessagesGoFirstWhateverTheirKeys) {
  // Sixty messages, the oldest under keys that sort last.
  std::string entries;
  for (int i = 0; i < 60; ++i)
    entries += Entry(std::to_string(999 - i) + "-loopdelete", 0, 1000 + 60 - i);
  qvtest::WriteFile(DbFile("msg.dat"), MessagesFile(entries));
  Start();
  // Entry i has key 999 - i and time 1060 - i. Keeping the 50 newest keeps times 1060 down to
  // 1011, which are keys 999 down to 950.
  ASSERT_EQ(Walk().size(), 50u);
  CMessageItem message;
  EXPECT_TRUE(List()->GetMessage("999-loopdelete", message)) << "the newest";
  EXPECT_TRUE(List()->GetMessage("950-loopdelete", message));
  EXPECT_FALSE(List()->GetMessage("949-loopdelete", message)) << "the eleven oldest went";

  // This key sorts before all the others but belongs to the newest message. Dropping by key order
  // would lose it at once; dropping by age takes 950, the oldest one left.
  mtest::PostLoopRemoved(1, "Gone");
  EXPECT_EQ(Walk().size(), 50u);
  EXPECT_TRUE(List()->GetMessage("1-loopdelete", message));
  EXPECT_FALSE(List()->GetMessage("950-loopdelete", message));
  EXPECT_TRUE(List()->GetMessage("951-loopdelete", message));
  EXPECT_EQ(Walk().front().GetMessage().str(), "Loop \"Gone\" has been deleted");
}

TEST_F(MessageFilesTest, LoadingExcludedLoopsAddsOnlyNewIds) {
  qvtest::WriteFile(DbFile("exclMesg.dat"),
                    "<ExclusionList><loop loopid=\"7\"/><loop loopid=\"7\"/><loop/>"
                    "<other loopid=\"9\"/><loop loopid=\"8\"/></ExclusionList>");
  Start();
  EXPECT_TRUE(List()->IsLoopExcluded(7));
  EXPECT_TRUE(List()->IsLoopExcluded(8));
  EXPECT_TRUE(List()->IsLoopExcluded(0)) << "a loop element without an id";
  EXPECT_FALSE(List()->IsLoopExcluded(9));

  // Loading again neither empties the list nor repeats an id.
  List()->AddExcludedLoop(5);
  // Nothing in this test has saved the list yet, so this reads the same ids again while loop 5
  // exists only in memory. An id already held is passed over.
  List()->LoadExclusionList();
  List()->SaveExclusionList();
  TiXmlDocument saved;
  ASSERT_TRUE(saved.LoadFile(DbFile("exclMesg.dat").c_str()));
  std::vector<std::string> ids;
  for (const TiXmlElement* e = saved.RootElement()->FirstChildElement("loop"); e;
       e = e->NextSiblingElement("loop")) {
    ids.push_back(e->Attribute("loopid"));
  }
  // Ids keep the order in which they were first added and are not sorted; 7 appears once although
  // the file named it twice.
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "0", "8", "5"}));
}

}  // namespace

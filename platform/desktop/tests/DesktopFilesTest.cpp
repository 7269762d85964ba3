// The desktop's files of a program: their texts as they stand, values that
// would break a file refused, and mimeapps.list's default line added only
// where the user has none, with every other line kept.
#include "platform/desktop/DesktopFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/PrivateWorld.h"

namespace {

using namespace platform::desktop;

// Supplies the private world for the tests that share it; the pure text test further down does
// without.
class DesktopFilesTest : public qvtest::PrivateWorldTest {};

TEST_F(DesktopFilesTest, TextsQuoteWhatTheirReadersWouldSplitOrExpand) {
  std::string text;
  // The bus undoes the file's backslash escapes, then the quoting; it has no
  // field codes.
  ASSERT_TRUE(
      BusServiceText("org.quorvale.QvPlayer", {"/opt/my $dir/50%/a\\b\"c", "-Embedding"}, &text));
  // Each special character passes two layers. Quoting turns $ into \$, a backslash into two and "
  // into \"; the file's escaping then doubles every backslash, giving \\$, four backslashes and
  // \\". The percent sign stays single.
  EXPECT_EQ(text,
            "[D-BUS Service]\n"
            "Name=org.quorvale.QvPlayer\n"
            "Exec=\"/opt/my \\\\$dir/50%/a\\\\\\\\b\\\\\"c\" \"-Embedding\"\n");

  DesktopEntry entry;
  entry.name = "Quorvale Ticket";
  entry.exec = {"/opt/my $dir/50%/shellmate"};
  // The field code is kept apart from exec because it must come out unquoted with a single percent
  // sign, whereas a percent sign in an argument is doubled.
  entry.exec_field_code = "%f";
  entry.try_exec = "/opt/my $dir/50%/shellmate";
  entry.icon = "org.quorvale.Quorvale";
  entry.mime_types = "application/x-quorvale;";
  entry.no_display = true;
  ASSERT_TRUE(DesktopEntryText(entry, &text));
  // The same path is written two ways: TryExec holds a plain path, so $ and % stay as they are,
  // while Exec is a command line, with $ escaped and 50% written as 50%%.
  EXPECT_EQ(text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvale Ticket\n"
            "TryExec=/opt/my $dir/50%/shellmate\n"
            "Exec=\"/opt/my \\\\$dir/50%%/shellmate\" %f\n"
            "Icon=org.quorvale.Quorvale\n"
            "MimeType=application/x-quorvale;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");

  ASSERT_TRUE(MimePackageText("application/x-quorvale", "Loop <ticket> & more", "*.qv", &text));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-quorvale\">\n"
            "    <comment>Loop &lt;ticket&gt; &amp; more</comment>\n"
            "    <glob pattern=\"*.qv\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");

  // A newline would start a key of its own in the file.
  EXPECT_FALSE(BusServiceText("org.quorvale.QvPlayer", {"/opt/a\nExec=/bin/evil"}, &text));
  // The entry gets a valid exec again so that the name is the only reason left for refusal.
  // Further down the name is repaired in turn, which leaves the empty exec as the only fault.
  entry.exec = {"/opt/shellmate"};
  entry.name = "Quorvale\nExec=/bin/evil";
  EXPECT_FALSE(DesktopEntryText(entry, &text));
  entry.name = "Quorvale";
  entry.exec = {};
  EXPECT_FALSE(DesktopEntryText(entry, &text));
  // A lone carriage return is refused too, not just a newline.
  EXPECT_FALSE(MimePackageText("application/x-quorvale", "a\rb", "*.qv", &text));
}

// Works on strings alone: the function edits the text in place and returns whether it added the
// line.
TEST(AddDefaultApplicationTest, AddsTheLineOnlyWhereTheTypeHasNoDefault) {
  const std::string line = "application/x-quorvale=org.quorvale.Shellmate.desktop;\n";
  struct Case {
    const char* name;
    std::string before;
    bool added;
    std::string after;
  };
  // The cases fix where the line goes. A missing group is appended after a blank line, and an
  // unfinished last line gets its newline first. In an existing group the line follows the
  // text/html entry, ahead of the comment and the next group. An existing default blocks the
  // addition even when written with blanks around the equals sign and a carriage return.
  const Case cases[] = {
      {"no file yet", "", true, "[Default Applications]\n" + line},
      {"other groups only, last line without its newline",
       "[Added Associations]\ntext/plain=gedit.desktop;", true,
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + line},
      {"the group with other types, a comment and a group after it",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n# keep\n\n"
       "[Removed Associations]\nimage/png=eog.desktop;\n",
       true,
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n" + line +
           "# keep\n\n[Removed Associations]\nimage/png=eog.desktop;\n"},
      {"the group as the file's last line", "[Default Applications]", true,
       "[Default Applications]\n" + line},
      {"the user chose another program",
       "[Default Applications]\napplication/x-quorvale = other.desktop;\r\n", false,
       "[Default Applications]\napplication/x-quorvale = other.desktop;\r\n"},
      {"ours already", "[Default Applications]\n" + line, false, "[Default Applications]\n" + line},
      {"a default only in another group counts for nothing",
       "[Added Associations]\napplication/x-quorvale=other.desktop;\n[Default Applications]\n",
       true,
       "[Added Associations]\napplication/x-quorvale=other.desktop;\n[Default Applications]\n" +
           line},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    EXPECT_EQ(
        AddDefaultApplication(text, "application/x-quorvale", "org.quorvale.Shellmate.desktop"),
        c.added)
        << c.name;
    // Where nothing is added, after repeats before exactly, so even the carriage return of the
    // user's line must survive.
    EXPECT_EQ(text, c.after) << c.name;
  }
}

// Follows one file through two calls: the first adds a line, the second finds a default and must
// leave the file alone.
TEST_F(DesktopFilesTest, MimeAppsIsRewrittenWholeOnlyWhenALineIsAdded) {
  const auto file = MimeAppsFile();
  qvtest::WriteFile(file, "[Default Applications]\ntext/html=firefox.desktop;\n");
  ASSERT_TRUE(SetDefaultApplicationIfNone("application/x-quorvale", "q.desktop").ok());
  EXPECT_EQ(
      qvtest::ReadFile(file),
      "[Default Applications]\ntext/html=firefox.desktop;\napplication/x-quorvale=q.desktop;\n");
  // The inode is recorded because comparing the text could not reveal a replacement by a new file
  // with the same content.
  struct stat first {};
  ASSERT_EQ(stat(file.c_str(), &first), 0);
  // A different program is offered for the same type. The call still succeeds, since having a
  // default already is no error, and q.desktop stays the default.
  ASSERT_TRUE(SetDefaultApplicationIfNone("application/x-quorvale", "other.desktop").ok());
  struct stat second {};
  ASSERT_EQ(stat(file.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "an unchanged file is not replaced";
  EXPECT_EQ(
      qvtest::ReadFile(file),
      "[Default Applications]\ntext/html=firefox.desktop;\napplication/x-quorvale=q.desktop;\n");
}

}  // namespace

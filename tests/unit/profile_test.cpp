/*
 * Checks how settings text is looked up by section and key, how files holding such text are
 * opened, and how language packs are listed and located. The lookup tests pass literal bytes to
 * FindProfileString through RunCases, so they touch no disk and see a missing key as nullopt. The
 * ProfileFile tests write real files into a TempFolder and read them back with ReadString, where
 * the caller's default takes the place of a missing key. Tests share no changing state, so their
 * order does not matter.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/language_packs.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::FindProfileString;

// CP936 bytes of a few words, written out so the fixtures need no converter.
constexpr const char* kXuanXiang = "\xD1\xA1\xCF\xEE";  // 选项
constexpr const char* kZhong = "\xD6\xD0";              // 中
// A std::string rather than a pointer, so that it can be joined to literals with + in the expected
// values below.
const std::string kFffd = "\xEF\xBF\xBD";               // U+FFFD in UTF-8

// One lookup: the raw bytes of a file, the names asked for, and the answer expected. The names and
// the answer are UTF-8 even where the file bytes are CP936, so a row also checks the conversion.
struct Case {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  // nullopt means the key was not found; an empty string means it was found with nothing after the
  // '='. The two must stay distinct, because ReadString replaces the first with the default and
  // returns the second as it is.
  std::optional<std::string> value;
};

// EXPECT rather than ASSERT lets the rows after a failed one still run, and the label tells which
// row failed.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(FindProfileString(c.file, c.section, c.key), c.value) << c.what;
}

// A name match settles the search even when the line is unusable: with "k" and then "k=x", the
// bare "k" ends it and the answer is nullopt. An unclosed "[U" is no header, so section T stays
// open and the k=x after it is found. Blanks are trimmed before quotes are removed, which is why
// blanks inside the quotes survive.
TEST(ProfileReader, NamesBlanksQuotesAndComments) {
  RunCases({
      {"names match whatever the case", "[translations]\nn1.caption=A\n", "Translations", "N1.Caption", "A"},
      {"blanks around names and values go", "  [  Translations ]  \n  N1.Caption  =  A  b \t\n",
       "Translations", "N1.Caption", "A  b"},
      {"blanks inside a name count", "[Translations]\nN1 .Caption=A\n", "Translations", "N1.Caption",
       std::nullopt},
      {"double quotes go", "[T]\nk=\"  x  \"\n", "T", "k", "  x  "},
      {"single quotes go", "[T]\nk='y'\n", "T", "k", "y"},
      {"empty quotes give an empty value", "[T]\nk=\"\"\n", "T", "k", ""},
      {"unmatched quotes stay", "[T]\nk=\"x'\n", "T", "k", "\"x'"},
      {"an opening quote alone stays", "[T]\nk=\"x\n", "T", "k", "\"x"},
      {"a lone quote stays", "[T]\nk=\"\n", "T", "k", "\""},
      {"quotes inside stay", "[T]\nk=a \"b\" c\n", "T", "k", "a \"b\" c"},
      {"only the outer pair goes", "[T]\nk=\"'a'\"\n", "T", "k", "'a'"},
      {"an empty value is a value", "[T]\nk=\n", "T", "k", ""},
      {"the value runs to the end of the line", "[T]\nk=a=b ; c\n", "T", "k", "a=b ; c"},
      {"comment lines are skipped", "[T]\n;k=comment\n  ; k=indented\nk=real\n", "T", "k", "real"},
      {"a commented key is missing", "[T]\n;k=comment\n", "T", "k", std::nullopt},
      {"a commented header opens no section", ";[T]\nk=x\n", "T", "k", std::nullopt},
      {"text after ']' is ignored", "[T] ; note\nk=x\n", "T", "k", "x"},
      {"a key line without '=' yields the default", "[T]\nk\nk=x\n", "T", "k", std::nullopt},
      {"keys before any section belong to none", "k=x\n[T]\n", "T", "k", std::nullopt},
      {"a header without ']' is a key line", "[T]\n[U\nk=x\n", "T", "k", "x"},
  });
}

// The search commits to the first section whose name matches. With [T] a=1, then [U], then [T]
// k=two, the key is looked for in the first [T] alone and the result is nullopt; sections of one
// name are not merged.
TEST(ProfileReader, FirstSectionAndFirstKeyWin) {
  RunCases({
      {"first key", "[T]\nk=one\nK=two\n", "T", "k", "one"},
      {"first section", "[T]\nk=one\n[t]\nk=two\n", "T", "k", "one"},
      {"a later section of the same name is not looked at", "[T]\na=1\n[U]\nk=u\n[T]\nk=two\n", "T", "k",
       std::nullopt},
      {"other sections do not leak", "[U]\nk=u\n[T]\nj=1\n", "T", "k", std::nullopt},
      {"a key in a later section", "[U]\nk=u\n[T]\nk=t\n", "T", "k", "t"},
      {"missing section", "[U]\nk=u\n", "T", "k", std::nullopt},
      {"empty file", "", "T", "k", std::nullopt},
  });
}

// The CR has to be gone before quotes are examined: a value seen as "x" plus CR would not end in a
// quote and would keep both of its quotes.
TEST(ProfileReader, LineEnds) {
  RunCases({
      {"CR LF", "[T]\r\na=1\r\nk=x\r\n", "T", "k", "x"},
      {"CR LF keeps the value clean", "[T]\r\nk=\"x\"\r\n", "T", "k", "x"},
      {"lone CR", "[T]\rk=x\r", "T", "k", "x"},
      {"no end on the last line", "[T]\nk=x", "T", "k", "x"},
      {"blank lines", "\n\r\n[T]\n\n\nk=x\n", "T", "k", "x"},
  });
}

// Bytes must be read as characters before ']' or letter case is considered. In CP936 the pair 0x81
// 0x5D is one character although 0x5D alone is ']', so that line is no header and T stays open. In
// the invalid UTF-8 row, 0xC3 gives one replacement and '(' survives, then the three bytes of the
// encoded surrogate and the two of 0xF4 0x90 give one each, five in a row. Literals are split
// after \xFF because a hex escape would swallow a following 'b'. The zero-byte row passes its
// length, 12, since the constructor would otherwise stop at the zero.
TEST(ProfileReader, Decoding) {
  RunCases({
      {"CP936 by default", std::string("[Translations]\nN1.Caption=") + kXuanXiang + "\n", "Translations",
       "N1.Caption", "选项"},
      {"CP936 section and key names", "[\xB7\xAD\xD2\xEB]\n\xD6\xD0=x\n", "翻译", "中", "x"},
      {"0x80 is the euro sign", "[T]\nk=\x80\n", "T", "k", "€"},
      {"UTF-8 after a byte-order mark, header on the first line",
       "\xEF\xBB\xBF[Translations]\nN1.Caption=选项\n", "Translations", "N1.Caption", "选项"},
      {"a trail byte that looks like ']' does not end a header", "[T]\n[\x81\x5D\nk=x\n", "T", "k", "x"},
      {"a section name ending in such a trail byte", "[\x81\x5D]\nk=x\n", "乚", "k", "x"},
      // 0x81 0x61 is 乤, 0x81 0x41 is 丄: a byte-wise case fold would take one for the other.
      {"trail bytes are not case-folded", "[T]\n\x81\x61=lower\n\x81\x41=upper\n", "T", "丄", "upper"},
      {"a byte no character starts with",
       "[T]\nk=a\xFF"
       "b\n",
       "T", "k", "a" + kFffd + "b"},
      {"a lead byte without its trail byte", "[T]\nk=\x81 b\n", "T", "k", kFffd + " b"},
      {"a lead byte at the end of the line", "[T]\nk=a\xD6\n", "T", "k", "a" + kFffd},
      {"a pair with no character is one replacement", "[T]\nk=\xA2\xE3x\n", "T", "k", kFffd + "x"},
      {"invalid UTF-8 after a byte-order mark", "\xEF\xBB\xBF[T]\nk=\xC3(\xED\xA0\x80\xF4\x90\n", "T", "k",
       kFffd + "(" + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"a byte-order mark is only one at the start", "[T]\nk=\xEF\xBB\xBF\n", "T", "k",
       "\xE9\x94\x98" + kFffd},  // 0xEF 0xBB is 锘, 0xBF alone has no trail byte
      {"a zero byte ends the value", std::string("[T]\nk=ab\0cd\n", 12), "T", "k", "ab"},
  });
}

// The limit counts bytes as they stand in the file, not in the UTF-8 result. After 2045 letters, 中
// takes two bytes in CP936 and ends exactly at 2047, but three in UTF-8, so there it is dropped
// whole. A bad byte counts as one: 2046 letters plus 0xFF fill the limit, although the returned
// text is 2049 bytes long.
TEST(ProfileReader, ValuesAreCutAt2047BytesOnCharacterBoundaries) {
  // Lengths just under and at the limit, so that a character of one, two or three bytes either
  // ends on it or crosses it.
  const std::string a2045(2045, 'a'), a2046(2046, 'a'), a2047(2047, 'a');
  RunCases({
      {"long ASCII", "[T]\nk=" + std::string(3000, 'a') + "\n", "T", "k", a2047},
      {"exactly 2047 bytes", "[T]\nk=" + a2047 + "\n", "T", "k", a2047},
      {"a two-byte character ending at byte 2047 stays", "[T]\nk=" + a2045 + kZhong + "\n", "T", "k",
       a2045 + "中"},
      {"a two-byte character across the limit goes whole", "[T]\nk=" + a2046 + kZhong + "\n", "T", "k",
       a2046},
      {"quotes go before the cut", "[T]\nk=\"" + a2047 + "x\"\n", "T", "k", a2047},
      {"UTF-8 is cut on its own boundaries", "\xEF\xBB\xBF[T]\nk=" + a2045 + "中\n", "T", "k", a2045},
      {"a replacement counts the bytes it replaces",
       "[T]\nk=" + a2046 +
           "\xFF"
           "b\n",
       "T", "k", a2046 + kFffd},
  });
}

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// when a failed ASSERT leaves the test early.
class TempFolder {
 public:
  TempFolder() {
    // A writable array, because mkdtemp replaces the X's in place with the name it picked.
    char name[] = "/tmp/tivora-profile-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The stream is a temporary, closed at the end of the statement, so the bytes can be read back
  // as soon as this returns. Writing to an existing name replaces its content. Binary mode keeps
  // the line ends as given.
  void Write(const fs::path& relative, const std::string& bytes) const {
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

TEST(ProfileFile, ReadsTheFileAndFallsBackToTheDefault) {
  TempFolder folder;
  folder.Write("pack.ini", std::string("[Translations]\r\nN1.Caption=") + kXuanXiang + "\r\nN3.Caption=\r\n");
  const platform::ProfileFile pack(folder.path() / "pack.ini");
  EXPECT_EQ(pack.ReadString("Translations", "N1.Caption", "old"), "选项");
  EXPECT_EQ(pack.ReadString("Translations", "N3.Caption", "old"), "");
  EXPECT_EQ(pack.ReadString("Translations", "N4.Caption", "old"), "old");
  EXPECT_EQ(pack.ReadString("Messages", "N1.Caption", "old"), "old");

  // Read once, when opened: a pack changed on disk part-way through cannot mix two versions.
  folder.Write("later.ini", "[T]\nk=before\n");
  const platform::ProfileFile later(folder.path() / "later.ini");
  // The file now says "after", yet the object opened earlier must still answer "before".
  folder.Write("later.ini", "[T]\nk=after\n");
  EXPECT_EQ(later.ReadString("T", "k", "default"), "before");
}

TEST(ProfileFile, AFileOverTheBoundIsRefusedAndOneAtItIsRead) {
  TempFolder folder;
  // The trailing ';' turns the filler into a comment line, so size is what the two files differ
  // in: head is 9 bytes, and the filler brings at.ini exactly to the bound and over.ini one byte
  // past it.
  const std::string head = "[T]\nk=v\n;";
  folder.Write("at.ini", head + std::string(platform::kMaxProfileFileBytes - head.size(), 'x'));
  folder.Write("over.ini", head + std::string(platform::kMaxProfileFileBytes - head.size() + 1, 'x'));
  EXPECT_EQ(platform::ProfileFile(folder.path() / "at.ini").ReadString("T", "k", "default"), "v");
  // Too large a file throws instead of giving the default, so a caller can tell it from a missing
  // one.
  EXPECT_THROW(platform::ProfileFile(folder.path() / "over.ini"), platform::ProfileTooLarge);
}

TEST(ProfileFile, WhatIsNotARegularFileYieldsTheDefault) {
  TempFolder folder;
  fs::create_directory(folder.path() / "folder.ini");
  // ASSERT, because without the pipe its row below would merely repeat the missing-file case and
  // still pass.
  ASSERT_EQ(mkfifo((folder.path() / "pipe.ini").c_str(), 0600), 0);
  // Opening a pipe normally waits for a writer and /dev/zero has no end, so a reader that did not
  // check the file type would hang here or run into the size bound.
  for (const fs::path& path : {folder.path() / "missing.ini", folder.path() / "folder.ini",
                               folder.path() / "pipe.ini",  // must not wait for a writer
                               folder.path() / "missing" / "x.ini", fs::path("/dev/zero")}) {
    EXPECT_EQ(platform::ProfileFile(path).ReadString("T", "k", "default"), "default") << path;
  }
}

TEST(LanguagePackList, ListsEveryMatchingEntryWithoutItsExtension) {
  TempFolder folder;
  fs::create_directory(folder.path() / "x.ini");  // a folder is listed like a file
  folder.Write(".h.ini", "");
  folder.Write("a.b.ini", "");
  folder.Write("X.INI", "");
  folder.Write("Fr.Ini", "");
  folder.Write("readme.txt", "");
  folder.Write("y.ini.txt", "");
  folder.Write("ini", "");
  folder.Write("zini", "");
  // The link's target does not exist; the name must be listed anyway, so the listing cannot depend
  // on following links.
  fs::create_symlink("nowhere.ini", folder.path() / "dangling.ini");

  const std::vector<std::string> names = platform::ListLanguagePacks(folder.path());

  std::vector<std::string> sorted = names;
  // A copy is sorted to compare contents regardless of order; names itself stays untouched for the
  // order check below. Sorting is by byte, so '.' and capitals come before small letters.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".h", "Fr", "X", "a.b", "dangling", "x"}));

  // Unsorted: the order of the directory itself.
  const std::map<std::string, std::string> listed = {{"x.ini", "x"},     {".h.ini", ".h"},
                                                     {"a.b.ini", "a.b"}, {"X.INI", "X"},
                                                     {"Fr.Ini", "Fr"},   {"dangling.ini", "dangling"}};
  std::vector<std::string> listing_order;
  // Walks the folder a second time. Nothing changes it between the two walks, so the order is
  // expected to repeat; names absent from the map are the ones the listing must leave out.
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const auto found = listed.find(entry.path().filename());
    if (found != listed.end()) listing_order.push_back(found->second);
  }
  EXPECT_EQ(names, listing_order);
}

TEST(LanguagePackList, MissingEmptyOrUnusableFolderGivesNoNames) {
  TempFolder folder;
  folder.Write("file", "");
  EXPECT_TRUE(platform::ListLanguagePacks(folder.path()).empty());
  EXPECT_TRUE(platform::ListLanguagePacks(folder.path() / "missing").empty());
  // A plain file given in place of a folder yields an empty list, not an exception.
  EXPECT_TRUE(platform::ListLanguagePacks(folder.path() / "file").empty());
}

// The name is appended as text. Joining with the path operator / would drop the folder when the
// name starts with a slash. Paths compare element by element, so the doubled slash in that row
// equals a single one; what the row proves is that /opt/tivora is kept.
TEST(LanguagePackFile, AppendsTheExtensionToTheNameAsGiven) {
  struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"/opt/tivora", "en", "/opt/tivora/en.ini"},
      {"/opt/tivora/", "en", "/opt/tivora/en.ini"},
      {"/opt/tivora", "x.ini", "/opt/tivora/x.ini.ini"},
      {"/opt/tivora", "languages/en", "/opt/tivora/languages/en.ini"},
      {"/opt/tivora", "/etc/x", "/opt/tivora//etc/x.ini"},  // never replaces the folder
      {"/opt/tivora", "", "/opt/tivora/.ini"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::LanguagePackFile(c.folder, c.name), fs::path(c.path)) << c.name;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  const fs::path folder = platform::ProgramFolder();
  EXPECT_TRUE(folder.is_absolute());
  // Relies on the test binary being called profile_test; renaming the build target breaks this
  // line.
  EXPECT_TRUE(fs::is_regular_file(folder / "profile_test")) << folder;
}

}  // namespace

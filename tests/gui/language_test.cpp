/*
 * Checks how language packs, INI files in CP936 or plain ASCII, change the texts of the main
 * window. Each test gets its own temporary folder, which the window takes as its program folder; a
 * test writes packs there, switches language and compares a map of captions and tooltips taken
 * before and after. Because the whole map is compared, a text that changes by mistake fails the
 * test just as a missing change does. The last two tests skip the files and call
 * widgets::ApplyTexts with a lookup function of their own.
 */
#include <gtest/gtest.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "gui_fixture.h"
#include "platform/profile.h"
#include "widgets/captions.h"

namespace {

namespace fs = std::filesystem;
using testing_support::GuiTest;

// A pack as a Windows editor saves it: CP936, CR LF, a comment, blanks and quotes. The bytes are
// written out here so that the fixture needs no converter.
const std::string kChinesePack =
    "; Simplified Chinese\r\n"
    "[Translations]\r\n"
    "N1.Caption = \xCE\xC4\xBC\xFE\r\n"         // 文件
    "n16.caption=\"\xD2\xFE\xB2\xD8\"\r\n"      // 隐藏, the key in another case
    "N14.Caption=\xB9\xA4\xBE\xDF\xC0\xB8\r\n"  // 工具栏
    "N7.Caption=\xCB\xB5\xC3\xF7\r\n"           // 说明
    "N3.Caption=\r\n"                           // an empty caption, as given
    "N4.Hint=not a push button\r\n"
    "ToolButton1.Caption=Home\r\n"
    "ToolButton1.Hint=Home page\r\n"
    "Nowhere.Caption=nobody\r\n"
    "[Messages]\r\n"
    "M1=unused\r\n";

// It has no key for N16, N14 or N7, so what these entries show after it must come from whatever
// was applied before.
const std::string kEnglishPack =
    "[Translations]\n"
    "N1.Caption=File\n"
    "N3.Caption=Download\n";

// The window is built on the first call of Form(), so a test can put its packs in the folder
// before the window exists.
class LanguageTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // mkdtemp writes the final name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tivora-lang-XXXXXX";
    folder_ = mkdtemp(name);
  }
  void TearDown() override {
    // The window goes first, while its program folder and the base fixture still stand.
    form.reset();
    fs::remove_all(folder_);
    GuiTest::TearDown();
  }

  // Creates missing parent folders, so "languages/fr.ini" needs no setup. Binary mode keeps CR LF
  // and the CP936 bytes as written. The temporary stream closes at the end of the statement, so
  // the bytes are in the file when this returns.
  void Write(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << bytes;
  }

  TForm1& Form() {
    if (!form) {
      TForm1Services services = Services("about:blank");
      // The folder has to be set before the services are moved into the window.
      services.program_folder = folder_;
      form = MakeForm(std::move(services));
    }
    return *form;
  }

  // Every text a pack could touch, by component: captions and tooltips.
  std::map<std::string, std::string> Texts() {
    std::map<std::string, std::string> texts;
    // N14 is of a type derived from Gtk::MenuItem; the cast gives the braced list a single element
    // type.
    for (Gtk::MenuItem* item : {&Form().N1, &Form().N3, &Form().N4, &Form().N18, &Form().N6,
                                static_cast<Gtk::MenuItem*>(&Form().N14), &Form().N16, &Form().N7, &Form().N8,
                                &Form().N10, &Form().N12}) {
      texts[item->get_name() + ".Caption"] = item->get_label();
      texts[item->get_name() + ".Hint"] = item->get_tooltip_text();
    }
    // Tool buttons are found by the prefix of their component name. Those that are not a
    // Gtk::Button get only a ".Hint" entry, and components without a widget are passed over.
    for (const widgets::Component& component : Form().Components()) {
      if (component.widget && component.name.rfind("ToolButton", 0) == 0) {
        if (auto* button = dynamic_cast<Gtk::Button*>(component.widget))
          texts[component.name + ".Caption"] = button->get_label();
        texts[component.name + ".Hint"] = component.widget->get_tooltip_text();
      }
    }
    return texts;
  }

  // Throws instead of returning null, so a menu entry that lost its accel label fails the test
  // with its name.
  static Gtk::AccelLabel& AccelLabelOf(Gtk::MenuItem& item) {
    auto* label = dynamic_cast<Gtk::AccelLabel*>(item.get_child());
    if (!label) throw std::runtime_error(item.get_name() + " has no accel label");
    return *label;
  }

  // The room the label keeps for its shortcut text; zero when it shows none.
  static guint ShortcutWidth(Gtk::MenuItem& item) {
    // GTK works out the accelerator's width while it measures the label, so the measuring call
    // must come before the read; the two sizes it returns are not used.
    Gtk::AccelLabel& label = AccelLabelOf(item);
    int minimum = 0, natural = 0;
    label.get_preferred_width(minimum, natural);
    return label.get_accel_width();
  }

  fs::path folder_;
  std::unique_ptr<TForm1> form;
};

TEST_F(LanguageTest, ACp936PackReplacesMenuCaptionsOnly) {
  Write("zh.ini", kChinesePack);
  Form().show();
  // Taken before the switch to prove that shortcuts are shown at all; otherwise the checks after
  // it could not tell a lost shortcut from one that never was.
  const guint n16_shortcut = ShortcutWidth(Form().N16), n14_shortcut = ShortcutWidth(Form().N14);
  ASSERT_GT(n16_shortcut, 0u);
  ASSERT_GT(n14_shortcut, 0u);
  // A copy of the texts as they are now. Only the five captions the pack should change are edited
  // below, so each other entry asserts that nothing happened to it.
  auto expected = Texts();

  Form().SetActiveLanguage("zh");

  expected["N1.Caption"] = "文件";
  expected["N16.Caption"] = "隐藏";
  expected["N14.Caption"] = "工具栏";
  expected["N7.Caption"] = "说明";
  expected["N3.Caption"] = "";
  EXPECT_EQ(Texts(), expected) << "menu hints, toolbar buttons and keys without a component stay";

  // The shortcuts still stand beside the new captions.
  EXPECT_EQ(AccelLabelOf(Form().N16).get_text(), "隐藏");
  EXPECT_GT(ShortcutWidth(Form().N16), 0u);
  EXPECT_GT(ShortcutWidth(Form().N14), 0u);
  guint key = 0;
  Gdk::ModifierType mods{};
  // The label must still hold the key itself, Ctrl+F1, and not merely some width.
  AccelLabelOf(Form().N16).get_accel(key, mods);
  EXPECT_EQ(key, static_cast<guint>(GDK_KEY_F1));
  EXPECT_EQ(mods, Gdk::CONTROL_MASK);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LanguageTest, ASecondPackKeepsTheFirstPacksTextsWhereItHasNoKey) {
  Write("zh.ini", kChinesePack);
  Write("en.ini", kEnglishPack);
  Form().SetActiveLanguage("zh");
  // The starting point is the window after the first pack, not the original texts: N3 is blank
  // here and gets a caption again from the second pack.
  auto expected = Texts();

  Form().SetActiveLanguage("en");

  expected["N1.Caption"] = "File";
  expected["N3.Caption"] = "Download";
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Form().N16.get_label(), "隐藏");
}

// The name has ".ini" added to it even when it already ends so: "x.ini" reads x.ini.ini, while
// x.ini lies there as a decoy. A name may hold a folder, but "languages" is not searched on its
// own.
TEST_F(LanguageTest, ThePackNameIsTakenAsGivenBesideTheProgram) {
  Write("x.ini", "[Translations]\nN1.Caption=from x.ini\n");
  Write("x.ini.ini", "[Translations]\nN1.Caption=from x.ini.ini\n");
  Write("languages/fr.ini", "[Translations]\nN1.Caption=Fichier\n");
  const auto original = Texts();

  // Missing files change nothing: a listed name alone, a name in no folder, an empty name.
  for (const char* name : {"fr", "missing", "", "languages"}) {
    Form().SetActiveLanguage(name);
    EXPECT_EQ(Texts(), original) << name;
  }

  Form().SetActiveLanguage("x.ini");
  EXPECT_EQ(Form().N1.get_label(), "from x.ini.ini");
  Form().SetActiveLanguage("languages/fr");
  EXPECT_EQ(Form().N1.get_label(), "Fichier");
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LanguageTest, APackOverTheSizeBoundFailsAndChangesNothing) {
  // The filler alone is as long as the bound, and the 32 characters before it push the file over.
  // It sits in a comment, so the caption entry is well formed and would show if the file were
  // read.
  Write("huge.ini", "[Translations]\nN1.Caption=huge\n;" + std::string(platform::kMaxProfileFileBytes, 'x'));
  const auto original = Texts();
  EXPECT_THROW(Form().SetActiveLanguage("huge"), platform::ProfileTooLarge);
  EXPECT_EQ(Texts(), original);
}

TEST_F(LanguageTest, SearchListsThePacksInTheLanguagesFolder) {
  EXPECT_TRUE(Form().SearchLanguagePack()->empty()) << "no languages folder";
  fs::create_directory(folder_ / "languages");
  EXPECT_TRUE(Form().SearchLanguagePack()->empty()) << "an empty languages folder";

  Write("languages/zh.ini", kChinesePack);
  Write("languages/.hidden.INI", "");
  Write("languages/readme.txt", "");
  Write("beside.ini", "");  // beside the program, not in "languages"
  fs::create_directory(folder_ / "languages" / "dir.ini");
  std::unique_ptr<std::vector<std::string>> packs = Form().SearchLanguagePack();
  ASSERT_TRUE(packs);
  // Sorted first, since the order of the names is not part of what is checked.
  std::sort(packs->begin(), packs->end());
  // The extension is matched without regard to case and cut off, a leading dot does not hide a
  // pack, and a folder named like a pack is listed too.
  EXPECT_EQ(*packs, (std::vector<std::string>{".hidden", "dir", "zh"}));
}

TEST_F(LanguageTest, AFailurePartWayKeepsWhatWasDoneAndReachesTheCaller) {
  const auto original = Texts();
  std::vector<std::string> asked;
  // Records each key before it may throw, so the list ends with the key that failed.
  auto failing = [&](const std::string& key, const std::string&) -> std::string {
    asked.push_back(key);
    if (key == "N6.Caption") throw std::runtime_error("read failed");
    return "new " + key;
  };

  EXPECT_THROW(widgets::ApplyTexts(Form().Components(), failing), std::runtime_error);

  EXPECT_EQ(asked,
            (std::vector<std::string>{"N1.Caption", "N3.Caption", "N4.Caption", "N18.Caption", "N6.Caption"}))
      << "menu entries only, in description order; nothing after the failure";
  // The four captions set before the throw stay; N6 and what follows keep their original texts.
  auto expected = original;
  for (const char* name : {"N1", "N3", "N4", "N18"})
    expected[std::string(name) + ".Caption"] = std::string("new ") + name + ".Caption";
  EXPECT_EQ(Texts(), expected);
}

TEST_F(LanguageTest, LabelsCheckBoxesAndPushButtonsTakeTheirTexts) {
  Gtk::Label label("label");
  Gtk::CheckButton check("check");
  Gtk::Button button("button"), keeps("keeps"), tool("tool");
  button.set_tooltip_text("old hint");
  keeps.set_tooltip_text("kept hint");
  // An empty value is a real text and must be applied, unlike a missing key. "Label1.Hint" and
  // "Tool1.Caption" are there to be ignored.
  const std::map<std::string, std::string> pack = {
      {"Label1.Caption", "new label"},   {"Label1.Hint", "ignored"}, {"CheckBox1.Caption", ""},
      {"Button1.Caption", "new button"}, {"Button1.Hint", ""},       {"Tool1.Caption", "ignored"},
      {"Keeps.Hint", "new hint"}};
  // The kind decides what is touched, not the widget's class: "Tool1" is a Gtk::Button like the
  // others but is listed as Other. "Invisible" has no widget at all and must not be dereferenced.
  const std::vector<widgets::Component> components = {
      {"Label1", widgets::ComponentKind::Label, &label},
      {"CheckBox1", widgets::ComponentKind::CheckBox, &check},
      {"Button1", widgets::ComponentKind::PushButton, &button},
      {"Keeps", widgets::ComponentKind::PushButton, &keeps},
      {"Tool1", widgets::ComponentKind::Other, &tool},
      {"Invisible", widgets::ComponentKind::Other, nullptr},
  };

  // For a key that is not in the pack it hands back the current text, which leaves the widget as
  // it was.
  widgets::ApplyTexts(components, [&](const std::string& key, const std::string& current) {
    const auto found = pack.find(key);
    return found == pack.end() ? current : found->second;
  });

  EXPECT_EQ(label.get_text(), "new label");
  EXPECT_FALSE(label.get_has_tooltip());
  EXPECT_EQ(check.get_label(), "");
  EXPECT_EQ(button.get_label(), "new button");
  EXPECT_EQ(button.get_tooltip_text(), "");
  EXPECT_EQ(keeps.get_label(), "keeps");
  EXPECT_EQ(keeps.get_tooltip_text(), "new hint");
  EXPECT_EQ(tool.get_label(), "tool");
}

}  // namespace

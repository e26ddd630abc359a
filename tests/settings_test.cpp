// The settings store: which key gives the served folder, and how a save
// keeps the file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "config/registry_store.h"
#include "config/served_folder.h"
#include "config/stored_settings.h"
#include "mirror/mirror_state.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "shell/server_window.h"
#include "shell/settings.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"

namespace brimfell {
namespace {

// Runs the settings code against real files in a scratch configuration folder: a test writes a
// store as text, loads or saves through the program's own functions, then compares the folder read
// back, the bytes left on disk and what was said on standard error. XDG_CONFIG_HOME must point at
// the scratch folder before the first load, which SetUp sees to. The served folder and the
// follow-links flag outlive a single test, so tests set them before they look at them. A derived
// fixture takes the variable away again to reach the search for a home folder and the ownership
// checks, and the last tests use the store and the served folder directly.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment_.Set("XDG_CONFIG_HOME", scratch.path());
    SetRootFolder("");
  }
  std::string StorePath() const { return scratch.path() + "/brimfell/registry.reg"; }
  void WriteStore(const std::string& body) { scratch.Write("brimfell/registry.reg", body); }
  // The folder is set to "stale" first, so an empty result means that the load itself emptied it;
  // a load that changed nothing would give "stale" back.
  std::string Loaded() {
    SetRootFolder("stale");
    LoadSettings();
    char folder[platform::kMaxPath];
    GetRootFolder(folder);
    return folder;
  }

  testsupport::ScratchFolder scratch;
  testsupport::ScopedEnvironment environment_;
};

// Each key line brings its own line end, so a case can append value lines straight after it. The
// keys stand in the order in which the store is searched: our own, then the beta's, then the last
// one.
constexpr const char* kOwn = "[HKEY_CURRENT_USER\\Software\\Brimfell]\n";
constexpr const char* kBeta = "[HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options]\n";
constexpr const char* kTessalin = "[HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\Tessalin\\Options]\n";

TEST_F(SettingsTest, TheFirstKeyPresentDecides) {
  const struct {
    std::string store;
    std::string folder;
  } cases[] = {
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/srv/share\"\n" + kBeta + "\"Backup folder\"=\"/beta\"\n",
       "/srv/share"},
      {std::string("REGEDIT4\n\n") + kOwn + kBeta + "\"Backup folder\"=\"/beta\"\n", ""},
      {std::string("REGEDIT4\n\n") + kBeta + "\"Backup folder\"=\"/beta\"\n" + kTessalin +
           "\"Backup folder\"=\"/tess\"\n",
       "/beta"},
      {std::string("REGEDIT4\n\n") + kBeta + kTessalin + "\"Backup folder\"=\"/tess\"\n", ""},
      {std::string("REGEDIT4\n\n") + kTessalin + "\"Backup folder\"=\"/tess\"\n", "/tess"},
      {"REGEDIT4\n\n[hkey_current_user\\software\\BRIMFELL]\n\"PATH\"=\"/any/case\"\n", "/any/case"},
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/q\\\"uote\\\\slash\"\n", "/q\"uote\\slash"},
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"" + std::string(300, 'x') + "\"\n", std::string(259, 'x')},
      {"not a store\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"/x\"\n", ""},
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/unterminated\n" + kBeta + "\"Backup folder\"=\"/b\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteStore(c.store);
    EXPECT_EQ(Loaded(), c.folder) << c.store;
  }
}

TEST_F(SettingsTest, FollowLinksIsOnOnlyForANonZeroDwordOfOurOwn) {
  // The value has to be a dword, so the string "1" stays off, and one bad digit spoils all of it:
  // 0000000g is not read as 0. Any number but zero is on, as 000000ff shows. The same line under
  // the beta key has no effect.
  const struct {
    std::string store;
    bool follow;
  } cases[] = {
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/s\"\n\"follow links\"=dword:00000001\n", true},
      {std::string("REGEDIT4\n\n") + kOwn + "\"Follow Links\"=DWORD:000000ff\n", true},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:00000000\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=\"1\"\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:1\n", true},  // Short forms import too.
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:0000000g\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/s\"\n", false},
      {std::string("REGEDIT4\n\n") + kBeta + "\"follow links\"=dword:00000001\n", false},
  };
  for (const auto& c : cases) {
    WriteStore(c.store);
    // The flag starts as the opposite of what is expected, so a load that left it alone would fail
    // in every row, the "false" ones included.
    SetFollowLinksOutside(!c.follow);
    LoadSettings();
    EXPECT_EQ(FollowLinksOutside(), c.follow) << c.store;
  }
  // The flag belongs to the process, not to the fixture, so it is put back to off for the tests
  // that follow.
  SetFollowLinksOutside(false);
}

TEST_F(SettingsTest, NoStoreGivesAnEmptyFolder) { EXPECT_EQ(Loaded(), ""); }

TEST_F(SettingsTest, SaveStoresTheFieldAndKeepsOtherKeys) {
  // The store starts without a key of our own, so the save has to add one beside the beta key and
  // leave that key's values as they are.
  WriteStore(std::string("REGEDIT4\n\n") + kBeta + "\"Backup folder\"=\"/beta\"\n\"Other\"=dword:00000001\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  // The save takes the folder from the dialog's field. The quotes and the backslash in this text
  // have to be escaped in the file and unescaped by the next load.
  ServerWindow(dialog.get()).ShowField(ServerField::Folder, "/new \"place\"\\x");
  SaveSettings(dialog.get());
  // Read before Loaded is called, this shows that the save also changes the folder served now;
  // Loaded then overwrites it and proves the file.
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  EXPECT_STREQ(folder, "/new \"place\"\\x");
  EXPECT_EQ(Loaded(), "/new \"place\"\\x");
  RegistryStore store;
  store.Load(StorePath());
  std::string beta;
  EXPECT_TRUE(
      store.GetString("HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options", "Backup folder", &beta));
  EXPECT_EQ(beta, "/beta");
  EXPECT_NE(testsupport::ReadFileBytes(StorePath()).find("\"Other\"=dword:00000001"), std::string::npos);
  // The trailing dot in the pattern leaves out the store itself: neither a half-written copy nor a
  // file set aside may remain beside it.
  EXPECT_TRUE(testsupport::FilesMatching(scratch.path() + "/brimfell", "registry.reg.").empty());
}

// The empty path has to be written out under our own key. If the save skipped it, that key would
// be missing and the next load would fall back to /beta.
TEST_F(SettingsTest, SavingAnEmptyFieldStoresAnEmptyPathThatDoesNotFallBack) {
  WriteStore(std::string("REGEDIT4\n\n") + kBeta + "\"Backup folder\"=\"/beta\"\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  ServerWindow(dialog.get()).ShowField(ServerField::Folder, "");
  SaveSettings(dialog.get());
  EXPECT_EQ(Loaded(), "");
}

// Here nothing was shown in the field before the save, unlike the test above, where an empty text
// was. An untouched field must not count as a choice of no folder, or /kept would be lost.
TEST_F(SettingsTest, ASaveBeforeStartUpFilledTheFieldKeepsTheStoredFolder) {
  WriteStore(std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/kept\"\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  SaveSettings(dialog.get());
  EXPECT_EQ(Loaded(), "/kept");
}

// What an export of the update client holds beside our key: hex data wrapped
// over lines, a default value, a comment, a deleted value, a key of its own.
constexpr const char* kForeignLines =
    "; written by hand\n"
    "[HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options]\n"
    "\"Backup folder\"=\"/beta\"\n"
    "@=\"default\"\n"
    "\"Window\"=hex:2c,00,00,00,00,00,00,00,01,00,00,00,ff,ff,ff,ff,ff,ff,ff,ff,\\\n"
    "  00,00,00,00,1e,00,00,00\n"
    "\"Gone\"=-\n"
    "\"Ratio\"=dword:0000000a\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\Updater]\n"
    "\"Last check\"=\"2024-05-31\"\n";

// Expects text with bare \n line ends. Given "\r\n" as the end, a text that already had them would
// come out with "\r\r\n".
std::string WithLineEnds(std::string text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += end;
    else out.push_back(c);
  }
  return out;
}

// Every header the store reads, with and without the UTF-8 byte-order mark,
// with either line end: a save changes the one "path" line and nothing else.
TEST_F(SettingsTest, ASaveChangesOnlyThePathLineOfEveryFormItReads) {
  const struct {
    const char* name;
    std::string start;
    std::string end;
  } cases[] = {
      {"REGEDIT4", "REGEDIT4", "\n"},
      {"REGEDIT4 with mark", "\xEF\xBB\xBFREGEDIT4", "\n"},
      {"Version 5.00", "Windows Registry Editor Version 5.00", "\n"},
      {"Version 5.00 with mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00", "\n"},
      {"Version 5.00 with mark, CRLF", "\xEF\xBB\xBFWindows Registry Editor Version 5.00", "\r\n"},
      {"REGEDIT4, CRLF", "REGEDIT4", "\r\n"},
  };
  for (const auto& c : cases) {
    // Both the store written and the one expected come from this one builder, so they differ in
    // the path alone. The comparison of whole files then covers the mark, the header, the port,
    // the wrapped hex data and every line end.
    auto file = [&](const std::string& path) {
      return WithLineEnds(
          c.start + "\n\n" + kOwn + "\"path\"=\"" + path + "\"\n\"port\"=dword:00001f90\n\n" + kForeignLines, c.end);
    };
    WriteStore(file("/old"));
    EXPECT_EQ(Loaded(), "/old") << c.name;
    // 0x1f90 is 4096 + 3840 + 144 = 8080.
    EXPECT_EQ(StoredPort(), 8080) << c.name;
    testing::internal::CaptureStderr();
    SaveFolderSetting("/new place");
    // Silence shows that the form was accepted: a file set aside would have been reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(testsupport::ReadFileBytes(StorePath()), file("/new place")) << c.name;
    EXPECT_TRUE(testsupport::FilesMatching(scratch.path() + "/brimfell", "registry.reg.").empty()) << c.name;
  }
}

// A file the store cannot read is moved aside whole under a dated name, said
// on standard error, and a new store holds the saved folder.
TEST_F(SettingsTest, AFileItCannotReadIsSetAsideNotWrittenOver) {
  std::string valid = std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/old\"\n\n" + kForeignLines;
  // The content before the padding is valid, so the size alone makes this file unreadable. The
  // padding is one long comment line of as many bytes as the limit, which takes the whole over it.
  std::string oversize = valid + std::string(kMaxStoreFileBytes, ';') + "\n";
  // Little-endian UTF-16 by hand: the mark FF FE, then each ASCII character followed by a zero
  // byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n") + kOwn) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"over the size limit", oversize},
      {"UTF-16 with its mark", utf16},
      {"no header", std::string(kOwn) + "\"path\"=\"/old\"\n"},
      {"a header with a typo", "REGEDIT 4\n\n" + std::string(kOwn) + "\"path\"=\"/old\"\n"},
  };
  for (const auto& c : cases) {
    // Files set aside by the case before would be counted again below, where exactly one is
    // expected, so each case starts without the folder.
    std::filesystem::remove_all(scratch.path() + "/brimfell");
    WriteStore(c.content);
    EXPECT_EQ(Loaded(), "") << c.name;
    testing::internal::CaptureStderr();
    SaveFolderSetting("/new");
    std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> aside =
        testsupport::FilesMatching(scratch.path() + "/brimfell", "registry.reg.unreadable-");
    // This has to stop the test rather than only note the failure, since aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u) << c.name;
    std::string asidePath = scratch.path() + "/brimfell/" + aside[0];
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole oversize content.
    EXPECT_TRUE(testsupport::ReadFileBytes(asidePath) == c.content) << c.name;
    // Only the length of the name is checked, as the time in it changes with each run.
    EXPECT_EQ(aside[0].size(), std::string("registry.reg.unreadable-YYYYMMDD-HHMMSS").size()) << aside[0];
    EXPECT_NE(said.find(asidePath), std::string::npos) << said;
    EXPECT_NE(said.find("mis de côté"), std::string::npos) << said;
    EXPECT_EQ(Loaded(), "/new") << c.name;
  }
}

TEST_F(SettingsTest, TwoUnreadableFilesInOneSecondAreBothKept) {
  WriteStore("first\n");
  testing::internal::CaptureStderr();
  SaveFolderSetting("/a");
  // The first save left a readable store, so an unreadable one is written over it to make the
  // second save set a file aside too. The saves follow each other at once, so their dated names
  // would normally be the same; the second must not replace the first.
  WriteStore("second\n");
  SaveFolderSetting("/b");
  testing::internal::GetCapturedStderr();
  std::vector<std::string> aside = testsupport::FilesMatching(scratch.path() + "/brimfell", "registry.reg.unreadable-");
  ASSERT_EQ(aside.size(), 2u);
  std::string contents;
  for (const std::string& name : aside) contents += testsupport::ReadFileBytes(scratch.path() + "/brimfell/" + name);
  // Either order passes: the names say which file is which only by what the store added to them,
  // and the test does not depend on that.
  EXPECT_TRUE(contents == "first\nsecond\n" || contents == "second\nfirst\n") << contents;
}

TEST_F(SettingsTest, ASaveReusesTheLeftoverOfAKilledSaveAndKeepsTheFileMode) {
  WriteStore(std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/old\"\n");
  ::chmod(StorePath().c_str(), 0644);
  // The leftover is longer than the store about to be written. If the save wrote into it without
  // cutting it first, a tail of x would remain, which the whole-file comparison below would show.
  scratch.Write("brimfell/registry.reg.new", std::string(5000, 'x'));
  SaveFolderSetting("/new");
  EXPECT_EQ(Loaded(), "/new");
  EXPECT_EQ(testsupport::ReadFileBytes(StorePath()), std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/new\"\n");
  EXPECT_FALSE(std::filesystem::exists(StorePath() + ".new"));
  struct stat info;
  ASSERT_EQ(::stat(StorePath().c_str(), &info), 0);
  // The mask leaves out the file type bits that st_mode also holds. A save that swaps in a new
  // file has to give it the old one's mode, or 0644 would be lost.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The scratch folder is empty at this point, so the save has to make the brimfell folder as well
// as the file, with the header and only our own key.
TEST_F(SettingsTest, AFirstSaveWritesANewStore) {
  SaveFolderSetting("/first");
  EXPECT_EQ(testsupport::ReadFileBytes(StorePath()), std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/first\"\n");
}

// The port: 80 without the value; a value that is no port from 1 to 65535
// also gives 80, and says so once on standard error.
TEST_F(SettingsTest, ThePortValueGivesThePortOr80) {
  // Where the port is 80, the message tells a refused value from a missing one. The last row shows
  // it best: nine digits are refused although 000000050 is 80 in hexadecimal. The limits are tried
  // on both sides: 0000ffff is 65535 and passes, 00010000 is 65536 and does not.
  const struct {
    std::string line;
    int port;
    bool said;
  } cases[] = {
      {"", 80, false},
      {"\"port\"=dword:00001f90", 8080, false},
      {"\"PORT\"=DWORD:0000FFFF", 65535, false},
      {"\"port\"=dword:1", 1, false},
      {"\"port\"=dword:00000000", 80, true},
      {"\"port\"=dword:00010000", 80, true},
      {"\"port\"=dword:ffffffff", 80, true},
      {"\"port\"=\"8080\"", 80, true},
      {"\"port\"=dword:00001f9g", 80, true},
      {"\"port\"=dword:", 80, true},
      {"\"port\"=dword:000000050", 80, true},
  };
  for (const auto& c : cases) {
    WriteStore(std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/x\"\n" + c.line + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(StoredPort(), c.port) << c.line;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testsupport::Lines(said).size(), c.said ? 1u : 0u) << c.line << ": " << said;
    if (c.said) {
      EXPECT_NE(said.find("\"port\""), std::string::npos) << said;
    }
  }
}

// The serving threads: 0 (one per usable core) without the value; a value
// that is no count from 1 to kMaxWorkers also gives 0, and says so once.
TEST_F(SettingsTest, TheWorkersValueGivesTheCountOrOnePerCore) {
  // 0x40 is 64, the value of kMaxWorkers, so 0x41 is the first count too many. A stored 0 gives
  // the same result as no value at all, but it is reported, since it is not a count.
  const struct {
    std::string line;
    int workers;
    bool said;
  } cases[] = {
      {"", 0, false},
      {"\"workers\"=dword:00000001", 1, false},
      {"\"Workers\"=dword:00000040", kMaxWorkers, false},
      {"\"workers\"=dword:00000000", 0, true},
      {"\"workers\"=dword:00000041", 0, true},
      {"\"workers\"=\"4\"", 0, true},
  };
  for (const auto& c : cases) {
    WriteStore(std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/x\"\n" + c.line + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(StoredWorkers(), c.workers) << c.line;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testsupport::Lines(said).size(), c.said ? 1u : 0u) << c.line << ": " << said;
    if (c.said) {
      EXPECT_NE(said.find("\"workers\""), std::string::npos) << said;
    }
  }
}

// Whatever a save writes reads back as the same store, and a value set in it
// reads back as set.
// Settings come only from the user's own configuration folder. Without
// XDG_CONFIG_HOME and HOME, that is the one under the password database's
// home (a stand-in here); a folder or file on the way that another user owns
// or may write to is refused, said once on standard error, and then nothing
// is read from it and nothing saved; with no home at all, the same.
class SettingsOwnerTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    environment_.Unset("XDG_CONFIG_HOME");
    environment_.Unset("HOME");
    SetPasswordDatabaseHome(home.path());
    planted =
        home.Write(".config/brimfell/registry.reg", std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/planted\"\n");
  }
  void TearDown() override { SetPasswordDatabaseHome(std::nullopt); }
  // The planted store as it was, every folder and the file the user's own.
  void WriteBack() {
    // A case leaves behind its mode, and perhaps /saved in the file. Undoing both keeps each
    // refusal down to the one thing its row changes. Owners are not restored here. A failed ASSERT
    // leaves only this function, not the test that called it.
    for (const std::string& folder : {home.path() + "/.config", home.path() + "/.config/brimfell"}) {
      ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    }
    home.Write(".config/brimfell/registry.reg", std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/planted\"\n");
    ASSERT_EQ(::chmod(planted.c_str(), 0600), 0);
  }
  // The load and the save share one capture, so the caller can check that a refusal met by both is
  // said once. The folder is taken before the save, which would change it.
  std::string LoadedAndSaved(std::string* said) {
    testing::internal::CaptureStderr();
    std::string folder = Loaded();
    SaveFolderSetting("/saved");
    *said = testing::internal::GetCapturedStderr();
    return folder;
  }
  testsupport::ScratchFolder home;
  std::string planted;
};

TEST_F(SettingsOwnerTest, OnlyTheUsersOwnFolderAndFileAreRead) {
  bool asRoot = ::geteuid() == 0;
  const std::string config = home.path() + "/.config";
  const std::string own = config + "/brimfell";
  // Each row changes one thing on the way to the file. The rows with another owner use modes that
  // would pass otherwise, so the owner alone causes the refusal; 0770 and 0666 are refused for the
  // write bits, while 0644 passes because others may only read.
  const struct {
    const char* what;
    std::string path;
    mode_t mode;
    bool otherOwner;  // Given to another user (only as root, who may).
    bool read;
  } cases[] = {
      {"the user's own, private", own, 0700, false, true},
      {"the user's own, readable by others", planted, 0644, false, true},
      {"a folder others may write to", config, 0777, false, false},
      {"a folder its group may write to", own, 0770, false, false},
      {"a file others may write to", planted, 0666, false, false},
      {"a folder of another user", config, 0755, true, false},
      {"a file of another user", planted, 0644, true, false},
  };
  for (const auto& c : cases) {
    if (c.otherOwner && !asRoot) continue;
    SCOPED_TRACE(c.what);
    WriteBack();
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(c.path.c_str(), 65534, 65534), 0);
    }
    SetPasswordDatabaseHome(home.path());  // Each case may say its refusal again.
    std::string said;
    EXPECT_EQ(LoadedAndSaved(&said), c.read ? "/planted" : "");
    std::string stored = testsupport::ReadFileBytes(planted);
    if (c.read) {
      EXPECT_EQ(said, "");
      EXPECT_NE(stored.find("\"path\"=\"/saved\""), std::string::npos);
    } else {
      // rfind with position 0 tests the start of the text. The message has to name the very folder
      // or file that was refused, not just the store.
      EXPECT_EQ(said.rfind("Réglages : " + c.path + " n'appartient pas", 0), 0u) << said;
      EXPECT_EQ(testsupport::Lines(said).size(), 1u) << "said once for the load and the save";
      EXPECT_NE(stored.find("\"path\"=\"/planted\""), std::string::npos) << "nothing saved";
    }
    // WriteBack restores modes and content but no owner, so without this the next rows would be
    // refused for the wrong reason.
    if (c.otherOwner) {
      ASSERT_EQ(::chown(c.path.c_str(), ::geteuid(), ::getegid()), 0);
    }
  }
}

TEST_F(SettingsOwnerTest, HOMEComesBeforeThePasswordDatabaseAndALinkedFileIsRefused) {
  testsupport::ScratchFolder other;
  // This store and the planted one name different folders, so the result tells which of the two
  // was read.
  other.Write(".config/brimfell/registry.reg", std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/home\"\n");
  environment_.Set("HOME", other.path());
  EXPECT_EQ(Loaded(), "/home");
  std::string linked = other.path() + "/.config/brimfell/registry.reg";
  // symlink fails when the name exists, so the file goes first. The link leads to the planted
  // store, which is the user's own and would be read at its own place: it is the link that is
  // refused.
  ASSERT_EQ(::unlink(linked.c_str()), 0);
  ASSERT_EQ(::symlink(planted.c_str(), linked.c_str()), 0);
  std::string said;
  EXPECT_EQ(LoadedAndSaved(&said), "");
  EXPECT_NE(said.find(linked), std::string::npos);
}

TEST_F(SettingsOwnerTest, WithNoHomeAtAllTheDefaultsServeAndNothingIsSaved) {
  SetPasswordDatabaseHome("");
  testsupport::ScratchFolder workingFolder;
  std::string before = std::filesystem::current_path();
  // A path built on an empty home could end up relative, so the test moves into an empty folder
  // where such a stray file would show.
  std::filesystem::current_path(workingFolder.path());
  std::string said;
  EXPECT_EQ(LoadedAndSaved(&said), "");
  // The working folder belongs to the whole process, and the scratch one is removed when the test
  // ends, so the way back comes before the checks.
  std::filesystem::current_path(before);
  EXPECT_EQ(said.rfind("Réglages : aucun dossier de configuration", 0), 0u) << said;
  EXPECT_EQ(testsupport::FilesMatching(workingFolder.path(), "").size(), 2u) << "nothing written (\".\" and \"..\")";
  EXPECT_NE(testsupport::ReadFileBytes(planted).find("/planted"), std::string::npos);
}

TEST(RegistryStoreText, ParseGivesBackTheTextAndSetValuesReadBack) {
  // Lines the store cannot make sense of have to survive too: a key without its closing bracket, a
  // key without a name, a comment above the header. The last text has no line end at all.
  const std::string texts[] = {
      std::string("REGEDIT4\n\n") + kForeignLines,
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[A]\r\n\"x\"=hex:01,\\\r\n  02\r\n",
      "; comment first\n\nREGEDIT4\n[broken\n\"v\"=\"w\"\n[]\n",
      "REGEDIT4",
  };
  for (const std::string& text : texts) {
    RegistryStore store;
    ASSERT_TRUE(store.Parse(text)) << text;
    std::string written = store.Text();
    // Text() gives back the same bytes and adds only a missing final line end: "REGEDIT4" becomes
    // "REGEDIT4\n".
    EXPECT_EQ(written, text.back() == '\n' ? text : text + "\n");
    // The value ends in a backslash. Written unescaped, it would escape the closing quote and the
    // line would no longer read back.
    ASSERT_TRUE(store.SetString("HKEY_CURRENT_USER\\Software\\Brimfell", "path", "/a \"b\"\\"));
    RegistryStore again;
    ASSERT_TRUE(again.Parse(store.Text()));
    std::string value;
    EXPECT_TRUE(again.GetString("HKEY_CURRENT_USER\\Software\\Brimfell", "path", &value));
    EXPECT_EQ(value, "/a \"b\"\\");
    EXPECT_EQ(again.Text(), store.Text());
  }
  RegistryStore store;
  // A value takes one line of the file, so a text with a line break is refused, and before its key
  // is made: K must not exist afterwards.
  EXPECT_FALSE(store.SetString("K", "path", "two\nlines"));
  EXPECT_FALSE(store.HasKey("K"));
}

// A reader keeps its own copy of the folder between changes: each change,
// made on any thread, is what every reader gets from its next read on.
TEST(ServedFolder, AChangeIsWhatEveryThreadReadsNext) {
  auto read = [] {
    char folder[platform::kMaxPath];
    GetRootFolder(folder);
    return std::string(folder);
  };
  std::string seen[3];
  SetRootFolder("/srv/first");
  // One thread reads, changes the folder and reads again, so the second read must not give the
  // copy kept from the first. The join orders its writes to seen before the checks on this thread.
  std::thread reader([&] {
    seen[0] = read();
    SetRootFolder("/srv/second, longer");
    seen[1] = read();
  });
  reader.join();
  EXPECT_EQ(seen[0], "/srv/first");
  EXPECT_EQ(seen[1], "/srv/second, longer");
  EXPECT_EQ(read(), "/srv/second, longer") << "a change on another thread";
  // Going from a long path to a short one would show a copy that kept the old tail.
  SetRootFolder("/srv");
  EXPECT_EQ(read(), "/srv") << "a shorter one, on this thread";
  // A new thread has read nothing yet, so its first read has to fetch the current folder.
  std::thread([&] { seen[2] = read(); }).join();
  EXPECT_EQ(seen[2], "/srv");
  SetRootFolder("");
}

}  // namespace
}  // namespace brimfell

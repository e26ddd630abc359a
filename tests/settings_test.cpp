// The settings store: which key gives the served folder, and how a save
// keeps the file whole.
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "config/served_folder.h"
#include "mirror/mirror_state.h"
#include "server/server_state.h"
#include "config/stored_settings.h"
#include "shell/control_ids.h"
#include "shell/server_window.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"
#include "config/registry_store.h"
#include "shell/settings.h"

namespace brimfell {
namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment_.Set("XDG_CONFIG_HOME", scratch.path());
    SetRootFolder("");
  }
  std::string StorePath() const { return scratch.path() + "/brimfell/registry.reg"; }
  void WriteStore(const std::string& body) { scratch.Write("brimfell/registry.reg", body); }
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
  const struct {
    std::string store;
    bool follow;
  } cases[] = {
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/s\"\n\"follow links\"=dword:00000001\n", true},
      {std::string("REGEDIT4\n\n") + kOwn + "\"Follow Links\"=DWORD:000000ff\n", true},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:00000000\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=\"1\"\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:1\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"follow links\"=dword:0000000g\n", false},
      {std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/s\"\n", false},
      {std::string("REGEDIT4\n\n") + kBeta + "\"follow links\"=dword:00000001\n", false},
  };
  for (const auto& c : cases) {
    WriteStore(c.store);
    SetFollowLinksOutside(!c.follow);
    LoadSettings();
    EXPECT_EQ(FollowLinksOutside(), c.follow) << c.store;
  }
  SetFollowLinksOutside(false);
}

TEST_F(SettingsTest, NoStoreGivesAnEmptyFolder) { EXPECT_EQ(Loaded(), ""); }

TEST_F(SettingsTest, SaveStoresTheFieldAndKeepsOtherKeys) {
  WriteStore(std::string("REGEDIT4\n\n") + kBeta + "\"Backup folder\"=\"/beta\"\n\"Other\"=dword:00000001\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  ServerWindow(dialog.get()).ShowField(ServerField::Folder, "/new \"place\"\\x");
  SaveSettings(dialog.get());
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  EXPECT_STREQ(folder, "/new \"place\"\\x");
  EXPECT_EQ(Loaded(), "/new \"place\"\\x");
  RegistryStore store;
  store.Load(StorePath());
  std::string beta;
  EXPECT_TRUE(store.GetString("HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options", "Backup folder",
                              &beta));
  EXPECT_EQ(beta, "/beta");
  EXPECT_NE(testsupport::ReadFileBytes(StorePath()).find("\"Other\"=dword:00000001"), std::string::npos);
  EXPECT_TRUE(testsupport::FilesMatching(scratch.path() + "/brimfell", "registry.reg.").empty());
}

TEST_F(SettingsTest, SavingAnEmptyFieldStoresAnEmptyPathThatDoesNotFallBack) {
  WriteStore(std::string("REGEDIT4\n\n") + kBeta + "\"Backup folder\"=\"/beta\"\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  ServerWindow(dialog.get()).ShowField(ServerField::Folder, "");
  SaveSettings(dialog.get());
  EXPECT_EQ(Loaded(), "");
}

TEST_F(SettingsTest, ASaveBeforeStartUpFilledTheFieldKeepsTheStoredFolder) {
  WriteStore(std::string("REGEDIT4\n\n") + kOwn + "\"path\"=\"/kept\"\n");
  std::unique_ptr<ui::Dialog> dialog(ui::CreateDialogFromTemplate(201));
  SaveSettings(dialog.get());
  EXPECT_EQ(Loaded(), "/kept");
}

}  // namespace
}  // namespace brimfell

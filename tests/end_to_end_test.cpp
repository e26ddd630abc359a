// The real program end to end: started in its own network namespace on port
// 80 with a settings file that names a fixture folder, fetched with curl, and
// ended by a termination signal through the full quit sequence.
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testsupport::ReadFileBytes;

using testsupport::Lines;

class EndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::mt19937 generator(5);
    for (int i = 0; i < 70000; ++i) body.push_back(static_cast<char>(generator()));
    served.Write("some dir/file.bin", body);
    config.Write("brimfell/registry.reg",
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" + served.path() + "\"\n");
  }

  // Gives the scenario's exit status; its files land in output.
  int Run(const std::string& scenario) {
    std::string command = "cd " + output.path() + " && XDG_CONFIG_HOME=" + config.path() + " TMPDIR=" +
                          temporary.path() + " unshare -rn sh " + BRIMFELL_SOURCE_DIR +
                          "/tests/e2e/serve_scenarios.sh " + scenario + " " + BRIMFELL_BINARY + " " + output.path();
    return std::system(command.c_str());
  }
  std::string Output(const std::string& name) { return ReadFileBytes(output.path() + "/" + name); }

  std::string body;
  testsupport::ScratchFolder served, config, output, temporary;
};

TEST_F(EndToEndTest, ServesTheStoredFolderOnPort80AndQuitsCleanly) {
  ASSERT_EQ(Run("serve"), 0);
  EXPECT_EQ(Output("headers"), "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n");
  EXPECT_TRUE(Output("body") == body);
  EXPECT_EQ(Output("missing_code"), "404");
  EXPECT_EQ(Output("exit"), "0\n");
  std::vector<std::string> status = Lines(Output("stderr"));
  std::vector<std::string> expected = {"Initialisation Socket", "Ouverture Socket", "Brimfell correctement initialisé",
                                       "Fermeture ...."};
  std::vector<std::string> seen;
  for (const std::string& line : status) {
    for (const std::string& e : expected) {
      if (line == e) seen.push_back(line);
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(testsupport::FilesMatching(temporary.path(), "bri").empty()) << "no generated page is left behind";
  // The quit sequence saved the folder the window showed.
  EXPECT_NE(ReadFileBytes(config.path() + "/brimfell/registry.reg").find("\"path\"=\"" + served.path() + "\""),
            std::string::npos);
}

TEST_F(EndToEndTest, RetriesThePortUntilItIsFree) {
  ASSERT_EQ(Run("port-taken"), 0);
  EXPECT_TRUE(Output("body") == body);
  EXPECT_EQ(Output("first_exit"), "0\n");
  EXPECT_EQ(Output("exit"), "0\n");
  std::string status = Output("stderr");
  size_t failure = status.find("Impossible de mettre le socket en écoute.Problème Firewall ?");
  size_t success = status.find("Brimfell correctement initialisé");
  ASSERT_NE(failure, std::string::npos);
  ASSERT_NE(success, std::string::npos);
  EXPECT_LT(failure, success);
}

TEST_F(EndToEndTest, OutOfDescriptorsItWaitsQuietlyAndServesOnceTheyAreBack) {
  ASSERT_EQ(Run("descriptor-flood"), 0);
  ASSERT_EQ(Output("flood_open"), "300\n");
  std::istringstream cpu(Output("flood_cpu"));
  double ticks = 0, ticksPerSecond = 0, milliseconds = 0;
  ASSERT_TRUE(cpu >> ticks >> ticksPerSecond >> milliseconds);
  EXPECT_LT(ticks / ticksPerSecond / (milliseconds / 1000), 0.10) << "a core's share spent while no descriptor is left";
  EXPECT_TRUE(Output("body") == body) << "served again once the idle connections went";
  EXPECT_EQ(Output("exit"), "0\n");
  int failures = 0;
  for (const std::string& line : Lines(Output("stderr"))) failures += line == "Erreur initialisation connexion";
  EXPECT_GE(failures, 1) << "the flood did use every descriptor up";
  EXPECT_LT(failures, 100) << "the failure is not reported per attempt";
}

TEST_F(EndToEndTest, NoserverServesNothingAndStillQuitsCleanly) {
  ASSERT_EQ(Run("noserver"), 0);
  EXPECT_EQ(Output("missing_code"), "000") << "nothing listens on port 80";
  EXPECT_EQ(Output("exit"), "0\n");
  std::string status = Output("stderr");
  EXPECT_NE(status.find("Serveur HTTP désactivé"), std::string::npos);
  EXPECT_EQ(status.find("Initialisation Socket"), std::string::npos);
}

}  // namespace

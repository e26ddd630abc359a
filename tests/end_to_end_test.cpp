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
    // A runtime folder of the test's own: the one-instance socket of another
    // test, or of the user's own Brimfell, must not answer this one.
    std::string command = "cd " + output.path() + " && chmod 700 " + runtime.path() + " && XDG_RUNTIME_DIR=" +
                          runtime.path() + " XDG_CONFIG_HOME=" + config.path() + " TMPDIR=" +
                          temporary.path() + " unshare -rn sh " + BRIMFELL_SOURCE_DIR +
                          "/tests/e2e/serve_scenarios.sh " + scenario + " " + BRIMFELL_BINARY + " " + output.path();
    return std::system(command.c_str());
  }
  std::string Output(const std::string& name) { return ReadFileBytes(output.path() + "/" + name); }

  std::string body;
  testsupport::ScratchFolder served, config, output, temporary, runtime;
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

// Without the right to port 80: the status line keeps its text, and standard
// error says once which port and why, with the command that gives the right,
// however many times the bind is retried.
TEST_F(EndToEndTest, ARefusedPortIsToldOnceWithTheFix) {
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(Run("port-denied"), 0);
  EXPECT_EQ(Output("exit"), "0\n");
  int refused = 0, status = 0;
  for (const std::string& line : Lines(Output("stderr"))) {
    if (line.rfind("Port 80 : permission refusée.", 0) == 0) {
      ++refused;
      EXPECT_NE(line.find("sudo setcap cap_net_bind_service=+ep " + std::string(BRIMFELL_BINARY)), std::string::npos)
          << line;
    }
    if (line == "Impossible de mettre le socket en écoute.Problème Firewall ?") ++status;
  }
  EXPECT_EQ(refused, 1) << Output("stderr");
  EXPECT_EQ(status, 1) << Output("stderr");
  EXPECT_EQ(Output("stderr").find("Brimfell correctement initialisé"), std::string::npos);
}

// The stored port: served there (footer included), and port 80 left alone.
TEST_F(EndToEndTest, ServesOnTheStoredPort) {
  config.Write("brimfell/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" +
                                            served.path() + "\"\n\"port\"=dword:00001f90\n");
  ASSERT_EQ(Run("stored-port"), 0);
  EXPECT_NE(Output("listing").find("some dir"), std::string::npos) << Output("listing");
  EXPECT_NE(Output("listing").find(" on port 8080</adress>"), std::string::npos) << Output("listing");
  EXPECT_EQ(Output("missing_code"), "000") << "nothing listens on port 80";
  EXPECT_EQ(Output("exit"), "0\n");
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

// The real program end to end: started in its own network namespace on port
// 80 with a settings file that names a fixture folder, fetched with curl, and
// ended by a termination signal through the full quit sequence.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/stored_settings.h"
#include "platform/system_info.h"
#include "server/http/http_date.h"
#include "tests/mirror_site.h"
#include "tests/test_support.h"

namespace {

using testsupport::ReadFileBytes;

using testsupport::Lines;

constexpr int64_t kFileTime = 1614816000;  // Thu, 04 Mar 2021 00:00:00 GMT.

class EndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::mt19937 generator(5);
    for (int i = 0; i < 70000; ++i) body.push_back(static_cast<char>(generator()));
    mirrorsite::SetTimes(served.Write("some dir/file.bin", body), kFileTime);
    config.Write("brimfell/registry.reg",
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" + served.path() + "\"\n");
  }

  // The head without its Date field, once that is checked: an IMF-fixdate
  // within the scenario's run (to the second, either side).
  std::string WithoutDate(const std::string& head) {
    size_t start = head.find("\r\nDate: ");
    if (start == std::string::npos) {
      ADD_FAILURE() << "no Date in " << head;
      return head;
    }
    size_t valueStart = start + 8, valueEnd = head.find("\r\n", valueStart);
    std::string value = head.substr(valueStart, valueEnd - valueStart);
    char formatted[brimfell::kHttpDateSize];
    int64_t date = 0;
    EXPECT_TRUE(brimfell::ParseHttpDate(value.data(), value.data() + value.size(), ranUntil, &date));
    brimfell::FormatHttpDate(date, formatted);
    EXPECT_EQ(value, formatted) << "IMF-fixdate";
    EXPECT_GE(date, ranFrom - 1);
    EXPECT_LE(date, ranUntil + 1);
    return head.substr(0, start) + head.substr(valueEnd);
  }

  // Gives the scenario's exit status; its files land in output.
  int Run(const std::string& scenario, const std::string& options = "") {
    // A runtime folder of the test's own: the one-instance socket of another
    // test, or of the user's own Brimfell, must not answer this one.
    std::string command =
        "cd " + output.path() + " && chmod 700 " + runtime.path() + " && XDG_RUNTIME_DIR=" + runtime.path() +
        " XDG_CONFIG_HOME=" + config.path() + " TMPDIR=" + temporary.path() + " unshare -rn sh " + BRIMFELL_SOURCE_DIR +
        "/tests/e2e/serve_scenarios.sh " + scenario + " " + BRIMFELL_BINARY + " " + output.path() + " " + options;
    ranFrom = std::time(nullptr);
    int status = std::system(command.c_str());
    ranUntil = std::time(nullptr);
    return status;
  }
  std::string Output(const std::string& name) { return ReadFileBytes(output.path() + "/" + name); }
  // The fetch scenario: the URLs fetched in turn, and each one's whole answer.
  void FetchList(const std::vector<std::string>& urls) {
    std::string list;
    for (const std::string& url : urls) list += url + "\n";
    output.Write("urls", list);
    fetchCount = urls.size();
  }
  std::vector<std::string> Fetched() {
    std::vector<std::string> answers;
    for (size_t i = 1; i <= fetchCount; ++i) answers.push_back(Output("fetch_" + std::to_string(i)));
    return answers;
  }

  std::string body;
  int64_t ranFrom = 0, ranUntil = 0;
  size_t fetchCount = 0;
  testsupport::ScratchFolder served, config, output, temporary, runtime;
};

TEST_F(EndToEndTest, ServesTheStoredFolderOnPort80AndQuitsCleanly) {
  ASSERT_EQ(Run("serve"), 0);
  EXPECT_EQ(WithoutDate(Output("headers")),
            "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\nContent-Type: application/octet-stream\r\n"
            "Last-Modified: Thu, 04 Mar 2021 00:00:00 GMT\r\nAccept-Ranges: bytes\r\n\r\n");
  EXPECT_TRUE(Output("body") == body);
  EXPECT_EQ(Output("missing_code"), "404");
  EXPECT_EQ(Output("curl_mappings"), "0\n") << "serving alone does not load the HTTP client's library";
  EXPECT_EQ(Output("serving_threads"), std::to_string(std::min(platform::UsableCores(), brimfell::kMaxWorkers)) + "\n")
      << "a worker per core";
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

// --folder serves its folder for this run only: the stored one stays saved.
TEST_F(EndToEndTest, AFolderFromTheCommandLineIsServedButNotSaved) {
  testsupport::ScratchFolder other;
  other.Write("only here.txt", "other folder");
  FetchList({"http://127.0.0.1/only%20here.txt", "http://127.0.0.1/some%20dir/file.bin"});
  ASSERT_EQ(Run("fetch", "--folder " + other.path()), 0);
  std::vector<std::string> answers = Fetched();
  EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 200 OK\r\n") && answers[0].ends_with("\r\n\r\nother folder"))
      << answers[0];
  EXPECT_TRUE(answers[1].starts_with("HTTP/1.1 404 OK\r\n")) << answers[1];
  EXPECT_EQ(Output("exit"), "0\n");
  std::string stored = ReadFileBytes(config.path() + "/brimfell/registry.reg");
  EXPECT_NE(stored.find("\"path\"=\"" + served.path() + "\""), std::string::npos) << stored;
  EXPECT_EQ(stored.find(other.path()), std::string::npos) << stored;
}

// One listener for both families; --bind and the "bind" setting restrict it
// to the addresses they name. A refused connection fetches nothing.
TEST_F(EndToEndTest, ServesIpv6BesideIpv4AndOnlyTheBoundAddresses) {
  const std::string v4 = "http://127.0.0.1/some%20dir/file.bin", v6 = "http://[::1]/some%20dir/file.bin";
  const std::string v6Redirect = "http://[::1]/some%20dir";
  auto fileServed = [this](const std::string& answer) {
    return answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with("\r\n\r\n" + body);
  };
  const struct {
    const char* what;
    std::string scenario, options, bindSetting;
    bool v4Served, v6Served;
  } cases[] = {
      {"every address", "fetch", "", "", true, true},
      {"--bind 127.0.0.1", "fetch", "--bind 127.0.0.1", "", true, false},
      {"--bind ::1", "fetch", "--bind ::1", "", false, true},
      {"--bind both", "fetch", "--bind ::1 --bind 127.0.0.1", "", true, true},
      {"the setting, one address", "fetch", "", "::1", false, true},
      {"the setting, two", "fetch", "", "127.0.0.1, ::1", true, true},
      {"--bind over the setting", "fetch", "--bind 127.0.0.1", "::1", true, false},
      {"IPv6 turned off", "fetch-without-ipv6", "", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config.Write("brimfell/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" +
                                              served.path() + "\"\n" +
                                              (c.bindSetting.empty() ? "" : "\"bind\"=\"" + c.bindSetting + "\"\n"));
    FetchList({v4, v6, v6Redirect});
    ASSERT_EQ(Run(c.scenario, c.options), 0) << Output("stderr");
    std::vector<std::string> answers = Fetched();
    EXPECT_EQ(fileServed(answers[0]), c.v4Served) << answers[0].substr(0, 200);
    EXPECT_EQ(fileServed(answers[1]), c.v6Served) << answers[1].substr(0, 200);
    if (c.v6Served) {
      EXPECT_TRUE(answers[2].starts_with("HTTP/1.1 301 Moved Permanently\r\n")) << answers[2];
      EXPECT_NE(answers[2].find("\r\nLocation: /some%20dir/\r\n"), std::string::npos) << answers[2];
    }
    EXPECT_EQ(Output("exit"), "0\n");
  }
}

// The access log of the real program: to standard output with "-" (the
// journal, under systemd), and to a file reopened on SIGHUP.
TEST_F(EndToEndTest, TheAccessLogHasALinePerAnswerAndFollowsARotation) {
  FetchList({"http://127.0.0.1/some%20dir/file.bin", "http://[::1]/nothing"});
  ASSERT_EQ(Run("fetch", "--access-log -"), 0) << Output("stderr");
  std::vector<std::string> lines = Lines(Output("stdout"));
  ASSERT_EQ(lines.size(), 2u) << Output("stdout");
  EXPECT_TRUE(lines[0].starts_with("127.0.0.1 - - [")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("] \"GET /some%20dir/file.bin HTTP/1.1\" 200 70000 - \"curl/" +
                                 lines[0].substr(lines[0].rfind("curl/") + 5)))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("::1 - - [")) << lines[1];
  EXPECT_NE(lines[1].find("] \"GET /nothing HTTP/1.1\" 404 "), std::string::npos) << lines[1];

  ASSERT_EQ(Run("log-rotation"), 0) << Output("stderr");
  EXPECT_EQ(Output("exit"), "0\n") << "SIGHUP reopens the log, it does not end the program";
  std::vector<std::string> before = Lines(Output("access.log.1")), after = Lines(Output("access.log"));
  ASSERT_EQ(before.size(), 1u) << Output("access.log.1");
  EXPECT_NE(before[0].find("\"GET /some%20dir/file.bin HTTP/1.1\" 200 70000"), std::string::npos) << before[0];
  ASSERT_EQ(after.size(), 1u) << Output("access.log");
  EXPECT_TRUE(after[0].starts_with("::1 - - [")) << after[0];
  EXPECT_TRUE(after[0].ends_with("\"GET /missing.txt HTTP/1.1\" 404 " + after[0].substr(after[0].rfind(" 404 ") + 5)))
      << after[0];
  EXPECT_TRUE(after[0].ends_with(" - \"after/1\"")) << after[0];
}

// Without a screen (as the system service runs) a folder that is wrong is
// said on standard error, and every request still gets its answer.
TEST_F(EndToEndTest, AWrongFolderIsSaidInTheLogAndAnsweredWithNotFound) {
  const struct {
    const char* what;
    std::string path, line;
  } cases[] = {
      {"no folder", "", "Aucun dossier publié"},
      {"a folder that is not there", served.path() + "/gone", "Dossier introuvable : " + served.path() + "/gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config.Write("brimfell/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n" +
                                              (c.path.empty() ? "" : "\"path\"=\"" + c.path + "\"\n"));
    FetchList({"http://127.0.0.1/some%20dir/file.bin"});
    ASSERT_EQ(Run("fetch"), 0);
    std::vector<std::string> said = Lines(Output("stderr"));
    EXPECT_NE(std::find(said.begin(), said.end(), c.line), said.end()) << Output("stderr");
    EXPECT_TRUE(Fetched()[0].starts_with("HTTP/1.1 404 OK\r\n")) << Fetched()[0];
    EXPECT_EQ(Output("exit"), "0\n");
  }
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
}

TEST_F(EndToEndTest, ACutDownloadResumesWithCurl) {
  ASSERT_EQ(Run("resume"), 0);
  EXPECT_EQ(Output("resume_headers").rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << Output("resume_headers");
  EXPECT_NE(Output("resume_headers").find("Content-Range: bytes 30000-69999/70000\r\n"), std::string::npos);
  std::string resumed = Output("partial");
  EXPECT_EQ(resumed.size(), body.size());
  EXPECT_TRUE(resumed == body) << "the resumed file differs from the served one";
  EXPECT_EQ(Output("exit"), "0\n");
}

// A Brimfell that serves a mirrored tree is a site to mirror from: its
// Last-Modified lets the second run see that every copy is current.
TEST_F(EndToEndTest, AMirrorOfTheServedTreeReceivesNoBodyTheSecondTime) {
  served.Write("lodestan.tsl", "[applications]\n1=a\n[a]\ndescription=A\npath=a\n");
  served.Write("a/lodestan_tsl.zip",
               mirrorsite::ZipOf("lodestan.lst", mirrorsite::FileListText({{"f", "F", "un", "f.bin"}}), true));
  served.Write("a/f.bin", body);
  for (const char* name : {"lodestan.tsl", "a/lodestan_tsl.zip", "a/f.bin"}) {
    mirrorsite::SetTimes(served.path() + "/" + name, kFileTime);
  }
  ASSERT_EQ(Run("mirror-twice"), 0);
  EXPECT_EQ(Output("first_exit"), "0\n") << Output("first_errors");
  EXPECT_EQ(Output("second_exit"), "0\n") << Output("second_errors");
  EXPECT_TRUE(ReadFileBytes(output.path() + "/copy/a/f.bin") == body);
  auto totals = [](const std::string& run) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(run)) {
      if (line.rfind("Total: ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  EXPECT_FALSE(totals(Output("first_run")).empty()) << Output("first_run");
  EXPECT_EQ(totals(Output("second_run")), std::vector<std::string>{}) << Output("second_run");
  EXPECT_EQ(Output("exit"), "0\n");
}

// A real browser: the listing of a folder asked for without its "/", its links
// as the browser resolves them, and two texts whose accents depend on the
// charset announced.
TEST_F(EndToEndTest, ABrowserFollowsTheListingAndShowsAccentsRight) {
  served.Write("start.html",
               "<html><body><iframe src=\"Dossier\"></iframe><p id=\"links\"></p><script>\n"
               "window.onload = function () {\n"
               "  var links = Array.from(frames[0].document.links, function (a) { return a.href; });\n"
               "  document.getElementById(\"links\").textContent = links.join(\" \");\n"
               "};\n</script></body></html>\n");
  served.Write("Dossier/utf8.txt", "Un caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 pr\xC3\xAAt\n");
  served.Write("Dossier/latin.txt", "Un caf\xE9 d\xE9j\xE0 pr\xEAt\n");
  ASSERT_EQ(Run("browser"), 0) << Output("browser_stderr");
  EXPECT_EQ(Lines(Output("links")), (std::vector<std::string>{"http://127.0.0.1/", "http://127.0.0.1/Dossier/latin.txt",
                                                              "http://127.0.0.1/Dossier/utf8.txt"}))
      << Output("start_dom");
  for (const char* dom : {"dom_utf8.txt", "dom_latin.txt"}) {
    EXPECT_NE(Output(dom).find("Un caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 pr\xC3\xAAt"), std::string::npos)
        << dom << ": " << Output(dom);
  }
  EXPECT_EQ(Output("exit"), "0\n");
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

// A display that is gone (an ended desktop, an ssh session's forwarding) is
// one line, and the program serves without a window as with no display.
TEST_F(EndToEndTest, ADisplayThatCannotBeReachedIsToldAndTheProgramServesWithoutAWindow) {
  ASSERT_EQ(Run("display-gone"), 0);
  EXPECT_EQ(Output("exit"), "0\n") << Output("stderr");
  EXPECT_TRUE(Output("body") == body);
  std::vector<std::string> status = Lines(Output("stderr"));
  ASSERT_FALSE(status.empty());
  std::string display = Output("display");
  display.pop_back();
  EXPECT_EQ(status.front(), "L'écran " + display + " ne répond pas : Brimfell tourne sans fenêtre.");
  for (const std::string& line : status) EXPECT_EQ(line.find("qt.qpa"), std::string::npos) << line;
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

// The announcement, with a real Avahi daemon on a bus of the test's own in a
// network namespace of its own (tests/e2e/announce_check.sh): seen with
// avahi-browse while serving, gone after the quit; a taken name gives the
// alternative; loopback alone asks nothing of the daemon; without a daemon,
// one line and serving as usual, and the announcement once one starts.
class AnnouncementTest : public EndToEndTest {
protected:
  // The name avahi-browse -p prints: a space as \032, '#' as \035.
  static std::string Browsed(const std::string& name) {
    std::string escaped;
    for (char c : name) {
      escaped += c == ' ' ? std::string("\\032") : c == '#' ? std::string("\\035") : std::string(1, c);
    }
    return escaped;
  }
  // The resolved IPv4 entries ("=;brim0;IPv4;NAME;...") that name the service.
  static std::vector<std::string> Resolved(const std::string& browse, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(browse)) {
      if (line.starts_with("=;brim0;IPv4;" + Browsed(name) + ";")) found.push_back(line);
    }
    return found;
  }
  static std::vector<std::string> AvahiLines(const std::string& stderrText) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(stderrText)) {
      if (line.find("Avahi") != std::string::npos || line.find("annonc") != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

TEST_F(AnnouncementTest, ARealDaemonSeesTheServiceUntilTheQuit) {
  served.Write("file.txt", "served");
  // A namespace of users only when not root: the daemon then cannot give
  // its runtime folder to its own user, and the test says so below.
  std::string unshare = geteuid() == 0 ? "unshare -nm" : "unshare -rnm";
  std::string command = "cd " + output.path() + " && chmod 700 " + runtime.path() +
                        " && XDG_RUNTIME_DIR=" + runtime.path() + " XDG_CONFIG_HOME=" + config.path() +
                        " TMPDIR=" + temporary.path() + " " + unshare + " sh " + BRIMFELL_SOURCE_DIR +
                        "/tests/e2e/announce_check.sh " + BRIMFELL_BINARY + " " + output.path() + " " + served.path();
  int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << Output("skip");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Output("failure"), "");
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name = std::string("Brimfell sur ") + host;

  std::vector<std::string> none;
  EXPECT_EQ(
      AvahiLines(Output("no_daemon_stderr")),
      std::vector<std::string>{"Aucun démon Avahi ne répond : Brimfell n'est pas annoncé par son nom sur le réseau."});
  EXPECT_EQ(Output("no_daemon_body"), "served");
  EXPECT_EQ(Resolved(Output("no_daemon_browse"), name).size(), 1u) << "announced once a daemon starts";
  EXPECT_EQ(Output("no_daemon_exit"), "0\n") << Output("no_daemon_stderr");

  std::vector<std::string> announced = Resolved(Output("announced_browse"), name);
  ASSERT_EQ(announced.size(), 1u) << Output("announced_browse");
  EXPECT_TRUE(announced[0].ends_with(";192.0.2.10;8080;\"path=/\"")) << announced[0];
  EXPECT_EQ(AvahiLines(Output("announced_stderr")), none);
  EXPECT_EQ(Output("announced_body"), "served");
  EXPECT_EQ(Output("announced_exit"), "0\n") << Output("announced_stderr");
  EXPECT_EQ(Output("after_quit_browse").find("Brimfell"), std::string::npos) << Output("after_quit_browse");

  EXPECT_EQ(Output("loopback_groups"), "0\n") << "bound to loopback alone, nothing is announced";
  EXPECT_EQ(AvahiLines(Output("loopback_stderr")), none);
  EXPECT_EQ(Output("loopback_body"), "served");

  std::vector<std::string> alternative = Resolved(Output("collision_browse"), name + " #2");
  ASSERT_EQ(alternative.size(), 1u) << Output("collision_browse");
  EXPECT_TRUE(alternative[0].ends_with(";8080;\"path=/\"")) << alternative[0];
  EXPECT_EQ(AvahiLines(Output("collision_stderr")),
            std::vector<std::string>{"Le nom « " + name +
                                     " » est déjà pris sur le réseau ; Brimfell s'annonce sous « " + name + " #2 »."});
  EXPECT_EQ(Output("collision_exit"), "0\n") << Output("collision_stderr");
}

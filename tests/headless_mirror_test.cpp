// `brimfell --mirror` end to end: the real program against nginx on
// loopback, its exit codes, the lines it prints and the tree it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mirror/mirror_run.h"
#include "platform/version.h"
#include "tests/loopback_http_server.h"
#include "tests/mirror_site.h"
#include "tests/test_support.h"

// Each test starts the built program as a child process, collects its two output streams and its
// exit code into one result, and compares that with the exact French log lines and the files on
// disk. Two fixtures feed the same launcher: the first has nginx serve real files, the second
// answers from a table of replies that a test can replace to provoke a fault. A callback sees
// output lines while the child still runs, which lets a test act in the middle of a transfer. Both
// fixtures create the target folder first, since the program refuses one that does not exist.
extern char** environ;

namespace {

using mirrorsite::Pattern;
using mirrorsite::Tree;

// An exitCode of -1 means the program was never started. A child ended by a signal gets 128 plus
// the signal's number, so it cannot be mistaken for one that returned 0 to 3.
struct Result {
  int exitCode = -1;
  std::vector<std::string> out, err;
};

using testsupport::Lines;

// Calling rfind with position 0 tests the start of the line only, so a prefix found further along
// does not count. The order of the log is kept, and callers rely on it when they take back() as
// the latest line of a kind.
std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// The real program with an environment of its own: settings, temporary
// folder, and its standard output read line by line as it comes.
struct Program {
  testsupport::ScratchFolder temp, config, scratch;
  std::vector<std::string> extraEnvironment;  // NAME=value, after the usual ones.
  std::vector<std::string> wrapper;           // A program that runs ours (setpriv ...), and its arguments.

  // Runs the program with args; onLine sees each line of standard output as
  // it comes, with the program's id.
  Result Run(const std::vector<std::string>& args,
             const std::function<void(const std::string&, pid_t)>& onLine = nullptr) {
    std::string outPath = scratch.path() + "/out", errPath = scratch.path() + "/err";
    std::vector<std::string> env = {"TMPDIR=" + temp.path(), "XDG_CONFIG_HOME=" + config.path(),
                                    "HOME=" + config.path(), "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = BRIMFELL_BINARY;
    std::vector<std::string> wrapping = wrapper;
    std::string program = wrapping.empty() ? binary : wrapping[0];
    for (std::string& w : wrapping) argv.push_back(w.data());
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Result result;
    if (spawned != 0) {
      ::close(pipeFds[0]);
      ADD_FAILURE() << "cannot start " << program;
      return result;
    }
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        result.out.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        if (onLine) onLine(result.out.back(), pid);
      }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = Lines(testsupport::ReadFileBytes(errPath));
    return result;
  }
};

// Serves a small site through nginx: a catalogue, two applications with an archive each, and three
// listed files. That makes six files, the number a first run reports as received.
class HeadlessMirrorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs against a
    // missing server.
    ASSERT_TRUE(site_.nginx().Started()) << "nginx did not start";
    std::filesystem::create_directory(Root());
    // The byte E8 is è in Latin-1. The first test expects "Première" in the program's output, so
    // this entry also covers the conversion of the site's text.
    site_.Put("lodestan.tsl",
              "[applications]\n1=a\n2=b\n[a]\ndescription=Premi\xe8re\npath=a\n[b]\ndescription=B\npath=b\n");
    site_.PutArchive("a", {{"f", "F", "un", "f.bin"}, {"g", "G", "deux", "g g.bin"}}, true);
    site_.Put("a/f.bin", Pattern(20000, 1));
    // The space in this name cannot stand as it is in a request line, so fetching the file also
    // exercises the escaping of addresses.
    site_.Put("a/g g.bin", Pattern(300, 2));
    site_.PutArchive("b", {{"big", "Big", "lent", "big.bin"}}, false);
    site_.Put("b/big.bin", Pattern(256 * 1024, 3));
  }

  Result Run(const std::vector<std::string>& args,
             const std::function<void(const std::string&, pid_t)>& onLine = nullptr) {
    return program_.Run(args, onLine);
  }

  std::string Root() const { return mirror_.path() + "/root"; }

  mirrorsite::Site site_;
  testsupport::ScratchFolder mirror_;
  Program program_;
  // These two are references into program_, which must therefore stay declared before them.
  testsupport::ScratchFolder& temp_ = program_.temp;
  testsupport::ScratchFolder& config_ = program_.config;
};

TEST_F(HeadlessMirrorTest, MirrorsTheSiteAndPrintsTheFieldTexts) {
  Result r = Run({"--mirror", site_.Address(), "--folder", Root()});
  ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(r.err);
  EXPECT_EQ(WithPrefix(r.out, "Application: "),
            (std::vector<std::string>{"Application: (1/2) Première", "Application: (2/2) B"}));
  EXPECT_EQ(
      WithPrefix(r.out, "Fichier: "),
      (std::vector<std::string>{"Fichier: (1/2) F [un]", "Fichier: (2/2) G [deux]", "Fichier: (1/1) Big [lent]"}));
  std::vector<std::string> progress = WithPrefix(r.out, "Progression: ");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Progression: Terminé");
  ASSERT_EQ(r.out.back(), "Bilan: 6 reçus, 0 supprimés, 0 erreurs");
  r.out.pop_back();
  EXPECT_EQ(progress.front(), "Progression: Ouverture : " + site_.Address() + "/lodestan.tsl");
  for (const std::string& line : r.out) {
    EXPECT_TRUE(line.rfind("Progression: ", 0) == 0 || line.rfind("Application: ", 0) == 0 ||
                line.rfind("Fichier: ", 0) == 0 || line.rfind("Total: ", 0) == 0 || line.rfind("Reçu: ", 0) == 0)
        << line;
  }
  int64_t stored = 0;
  for (const char* file :
       {"lodestan.tsl", "a/lodestan_tsl.zip", "a/f.bin", "a/g g.bin", "b/lodestan_tsl.zip", "b/big.bin"}) {
    stored += static_cast<int64_t>(std::filesystem::file_size(Root() + "/" + file));
  }
  char total[64];
  std::snprintf(total, sizeof total, "Total: %lld.%02d Ko", static_cast<long long>(stored / 1024),
                static_cast<int>(stored % 1024 * 100 / 1024));
  EXPECT_EQ(WithPrefix(r.out, "Total: ").back(), total);
  EXPECT_TRUE(r.err.empty()) << testing::PrintToString(r.err);
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"a/", "a/f.bin", "a/g g.bin", "a/lodestan_tsl.zip", "b/",
                                                    "b/big.bin", "b/lodestan_tsl.zip", "lodestan.tsl"}));
  EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/b/big.bin"), Pattern(256 * 1024, 3));
  EXPECT_EQ(testsupport::FilesMatching(temp_.path(), "brm"), std::vector<std::string>());

  // Nothing new: only the catalogue and the archives are asked for again.
  site_.nginx().ForgetRequests();
  Result again = Run({"--mirror", site_.Address(), "--folder", Root()});
  EXPECT_EQ(again.exitCode, 0);
  // Each asked with the copy's time, and answered without a body.
  EXPECT_EQ(site_.nginx().Requests(),
            (std::vector<std::string>{"304 /lodestan/lodestan.tsl", "304 /lodestan/a/lodestan_tsl.zip",
                                      "304 /lodestan/b/lodestan_tsl.zip"}));
  EXPECT_EQ(again.out.back(), "Bilan: 0 reçus, 0 supprimés, 0 erreurs");
}

// A run killed mid-transfer (as by the OOM killer, a crash or a power cut)
// leaves no new archive in place, so the next run walks the list again and
// the copy ends as the site is.
TEST_F(HeadlessMirrorTest, AKilledRunIsRepairedByTheNext) {
  site_.Throttle("b/big.bin");
  std::string reading = "Progression: Lecture " + site_.Address() + "/b/big.bin : ";
  bool killed = false;
  Result r = Run({"--mirror", site_.Address(), "--folder", Root()}, [&](const std::string& line, pid_t pid) {
    if (!killed && line.rfind(reading, 0) == 0) {
      killed = true;
      ::kill(pid, SIGKILL);
    }
  });
  ASSERT_TRUE(killed);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(Root() + "/b/lodestan_tsl.zip"));

  site_.Unthrottle("b/big.bin");
  Result again = Run({"--mirror", site_.Address(), "--folder", Root()});
  EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again.err);
  std::vector<std::string> site = Tree(site_.www() + "/lodestan");
  EXPECT_EQ(Tree(Root()), site);
  for (const std::string& file : site) {
    if (file.back() == '/') continue;
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/" + file),
              testsupport::ReadFileBytes(site_.www() + "/lodestan/" + file))
        << file;
  }
}

// The signal is sent from the output callback at the first line that reports reading big.bin. The
// file is throttled so that the transfer is still under way when the signal arrives.
TEST_F(HeadlessMirrorTest, TerminationSignalCancelsWithTheRunsCleanUp) {
  site_.Throttle("b/big.bin");
  std::string reading = "Progression: Lecture " + site_.Address() + "/b/big.bin : ";
  bool signalled = false;
  Result r = Run({"--mirror", site_.Address(), "--folder", Root()}, [&](const std::string& line, pid_t pid) {
    // The reading line may come many times; the flag keeps it to one signal.
    if (!signalled && line.rfind(reading, 0) == 0) {
      signalled = true;
      ::kill(pid, SIGTERM);
    }
  });
  ASSERT_TRUE(signalled);
  // Exit code 1 means the program handled the signal and ended by itself. Death by the signal
  // would show as 143.
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(WithPrefix(r.out, "Progression: ").back(), "Progression: Annulé");
  // Application a was complete and stays. Of b only the folder is there: its archive had to be
  // read to learn of big.bin, yet it is not left in the tree when the run is cancelled before its
  // files are in.
  EXPECT_EQ(Tree(Root()),
            (std::vector<std::string>{"a/", "a/f.bin", "a/g g.bin", "a/lodestan_tsl.zip", "b/", "lodestan.tsl"}));
  EXPECT_EQ(testsupport::FilesMatching(temp_.path(), "brm"), std::vector<std::string>());
}

TEST_F(HeadlessMirrorTest, CommandsThatCannotRun) {
  std::string missing = mirror_.path() + "/missing";
  // The settings file read is named: a service reads another one than a user.
  std::string settings = config_.path() + "/brimfell/registry.reg n'existe pas";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;  // Part of the message on standard error.
  } cases[] = {
      {"not an http address", {"--mirror", "ftp://127.0.0.1/lodestan", "--folder", Root()}, "http"},
      {"no scheme", {"--mirror", "127.0.0.1/lodestan", "--folder", Root()}, "http"},
      {"no settings file", {"--mirror", site_.Address()}, settings.c_str()},
      {"folder that does not exist", {"--mirror", site_.Address(), "--folder", missing}, missing.c_str()},
      {"unknown option", {"--mirror", "--fast"}, "Usage"},
      {"two addresses", {"--mirror", site_.Address(), site_.Address()}, "Usage"},
      {"folder option without a folder", {"--mirror", "--folder"}, "Usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    std::string err;
    for (const std::string& line : r.err) err += line + "\n";
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // A settings file without a folder is named too, for what it lacks.
  config_.Write("brimfell/registry.reg",
                "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"port\"=dword:00001f90\n");
  Result r = Run({"--mirror", site_.Address()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            (std::vector<std::string>{"brimfell: aucun dossier : " + config_.path() +
                                      "/brimfell/registry.reg n'en nomme aucun ; indiquez-le avec --folder DOSSIER"}));
  EXPECT_TRUE(site_.nginx().Requests().empty());
  EXPECT_TRUE(Tree(Root()).empty());
}

// The settings folder is the program's XDG_CONFIG_HOME, so the stored path is written there as a
// registry export before the run. Comparing the whole file afterwards shows that a run neither
// rewrites nor reformats it.
TEST_F(HeadlessMirrorTest, FolderDefaultsToTheStoredOneWhichStaysAsItWas) {
  std::string settings = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" + Root() + "\"\n";
  config_.Write("brimfell/registry.reg", settings);
  Result r = Run({"--mirror", site_.Address()});
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r.err);
  EXPECT_TRUE(std::filesystem::exists(Root() + "/a/f.bin"));
  EXPECT_EQ(testsupport::ReadFileBytes(config_.path() + "/brimfell/registry.reg"), settings);

  // --folder is used for the run only.
  testsupport::ScratchFolder other;
  // The stored folder is still set here, so this also shows that the option wins over it.
  EXPECT_EQ(Run({"--mirror", site_.Address(), "--folder", other.path()}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(other.path() + "/a/f.bin"));
  EXPECT_EQ(testsupport::ReadFileBytes(config_.path() + "/brimfell/registry.reg"), settings);
}

// Help that was asked for goes to standard output with exit code 0, whereas the usage text after a
// wrong option goes to standard error with 2.
TEST_F(HeadlessMirrorTest, HelpListsTheOptions) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  std::string out;
  for (const std::string& line : r.out) out += line + "\n";
  for (const char* option : {"--mirror", "--folder", "--help", "noserver", "http://lodestan/lodestan"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
}

}  // namespace

namespace {

using loopback::HttpReply;
using loopback::ReceivedRequest;

// The program against a site on loopback that can fail as a test says: each
// URI's answer is set by the test, any other is a 404. What the log says a
// run changed and failed is compared line by line.
class HeadlessLogTest : public ::testing::Test {
protected:
  // Also called again by the table test before each case. It puts back every reply it sets, which
  // undoes the faults of the case before, and create_directory accepts a folder that already
  // exists.
  void SetUp() override {
    std::filesystem::create_directory(Root());
    catalogue_ = "[applications]\n1=a\n2=b\n[a]\ndescription=A\npath=a\n[b]\ndescription=B\npath=b\n";
    Serve("lodestan.tsl", catalogue_);
    archiveA_ = mirrorsite::ZipOf("lodestan.lst",
                                  mirrorsite::FileListText({{"f", "F", "", "f.bin"}, {"g", "G", "", "g.bin"}}), true);
    Serve("a/lodestan_tsl.zip", archiveA_);
    Serve("a/f.bin", Pattern(20000, 1));
    Serve("a/g.bin", Pattern(3000, 2));
    archiveB_ = mirrorsite::ZipOf("lodestan.lst", mirrorsite::FileListText({{"h", "H", "", "h.bin"}}), false);
    Serve("b/lodestan_tsl.zip", archiveB_);
    Serve("b/h.bin", Pattern(500, 3));
  }

  void Serve(const std::string& relative, const std::string& body, int64_t seconds = mirrorsite::kSiteSeconds) {
    HttpReply reply;
    reply.headers = {"Last-Modified: " + loopback::HttpDate(seconds)};
    reply.body = body;
    Serve(relative, reply);
  }
  void Serve(const std::string& relative, const HttpReply& reply) { replies_.Set("/lodestan/" + relative, reply); }
  void Refuse(const std::string& relative, const std::string& status = "404 Not Found") {
    HttpReply refusal;
    refusal.status = status;
    Serve(relative, refusal);
  }

  std::string Address() const { return server_.Url("/lodestan"); }
  std::string Root() const { return mirror_.path() + "/root"; }

  // The run's changes (standard output) and failures (standard error), in
  // the order of the log but sorted where the order may vary; the summary
  // goes last.
  static std::vector<std::string> Report(const Result& r) {
    std::vector<std::string> lines;
    for (const char* prefix : {"Reçu: ", "Supprimé: "}) {
      for (const std::string& line : WithPrefix(r.out, prefix)) lines.push_back(line);
    }
    for (const std::string& line : WithPrefix(r.err, "Erreur: ")) lines.push_back(line);
    // Sorting puts "Erreur" before "Reçu" before "Supprimé". The summary is added only afterwards,
    // as "Bilan" would otherwise sort to the front.
    std::sort(lines.begin(), lines.end());
    if (!r.out.empty()) lines.push_back(r.out.back());
    return lines;
  }

  // Builds the line of one received file, for example "Reçu: b/h.bin (500 octets)".
  static std::string Stored(const std::string& relative, size_t bytes) {
    return "Reçu: " + relative + " (" + std::to_string(bytes) + " octets)";
  }

  testsupport::ScratchFolder mirror_;
  Program program_;
  std::string catalogue_, archiveA_, archiveB_;
  loopback::ReplyTable replies_;
  // Declared after replies_, which its handler reads, so the server is destroyed first and cannot
  // answer from a table that is gone.
  loopback::HttpServer server_{[this](const ReceivedRequest& r) { return replies_(r); }};
};

TEST_F(HeadlessLogTest, EachRunSaysWhatChangedWhatFailedAndEndsWithItsCode) {
  std::string url = Address();
  std::vector<std::string> clean = {
      Stored("a/f.bin", 20000),
      Stored("a/g.bin", 3000),
      Stored("a/lodestan_tsl.zip", archiveA_.size()),
      Stored("b/h.bin", 500),
      Stored("b/lodestan_tsl.zip", archiveB_.size()),
      Stored("lodestan.tsl", catalogue_.size()),
  };
  auto without = [&](std::vector<std::string> lines, const std::string& line) {
    std::erase(lines, line);
    return lines;
  };
  auto plus = [](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  auto cut = [&] {
    HttpReply reply;
    reply.headers = {"Last-Modified: " + loopback::HttpDate(mirrorsite::kSiteSeconds)};
    reply.body = Pattern(3000, 2);
    reply.cutAfter = 1000;
    Serve("a/g.bin", reply);
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;  // The site's faults and the folder's old files.
    std::vector<std::string> args;
    std::vector<std::string> report;  // Sorted "Reçu/Supprimé/Erreur" lines, then the summary.
    int exitCode;
  } cases[] = {
      {"clean run", [] {}, {"--mirror", url, "--folder", Root()}, plus(clean, {}), 0},
      {"options swapped", [] {}, {"--folder", Root(), "--mirror", url}, plus(clean, {}), 0},
      // A failure in a list keeps its new archive out of place: the next run
      // finds the archive newer and walks the list again.
      {"one transfer cut short",
       cut,
       {"--mirror", url, "--folder", Root()},
       plus(without(without(clean, Stored("a/g.bin", 3000)), Stored("a/lodestan_tsl.zip", archiveA_.size())),
            {"Erreur: " + url + "/a/g.bin : transfert interrompu"}),
       3},
      {"archive refused",
       [&] { Serve("b/lodestan_tsl.zip", std::string("not an archive")); },
       {"--mirror", url, "--folder", Root()},
       plus(without(without(clean, Stored("b/h.bin", 500)), Stored("b/lodestan_tsl.zip", archiveB_.size())),
            {"Erreur: " + url + "/b/lodestan_tsl.zip : archive refusée"}),
       3},
      {"listed file gone from the site (404)",
       [&] {
         Refuse("a/g.bin");
         std::filesystem::create_directory(Root() + "/a");
         std::ofstream(Root() + "/a/g.bin") << "old copy";
       },
       {"--mirror", url, "--folder", Root()},
       plus(without(clean, Stored("a/g.bin", 3000)), {"Supprimé: a/g.bin"}),
       0},
      {"listed file gone from the site (410)",
       [&] {
         Refuse("a/g.bin", "410 Gone");
         std::filesystem::create_directory(Root() + "/a");
         std::ofstream(Root() + "/a/g.bin") << "old copy";
       },
       {"--mirror", url, "--folder", Root()},
       plus(without(clean, Stored("a/g.bin", 3000)), {"Supprimé: a/g.bin"}),
       0},
      // Any other refusal may pass: the copy stays, the run has an error.
      {"listed file refused for a night (503)",
       [&] {
         Refuse("a/g.bin", "503 Service Unavailable");
         std::filesystem::create_directory(Root() + "/a");
         std::ofstream(Root() + "/a/g.bin") << "old copy";
       },
       {"--mirror", url, "--folder", Root()},
       plus(without(without(clean, Stored("a/g.bin", 3000)), Stored("a/lodestan_tsl.zip", archiveA_.size())),
            {"Erreur: " + url + "/a/g.bin : le site a répondu 503"}),
       3},
      {"catalogue 404",
       [&] {
         Refuse("lodestan.tsl");
         std::ofstream(Root() + "/lodestan.tsl") << "[applications]\n";
       },
       {"--mirror", url, "--folder", Root()},
       {"Erreur: " + url + "/lodestan.tsl : le site a répondu 404"},
       3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directory(Root());
    SetUp();
    c.prepare();
    c.report.push_back("");  // The summary, filled in from the counts below.
    int stored = 0, removed = 0, failed = 0;
    for (const std::string& line : c.report) {
      stored += line.rfind("Reçu: ", 0) == 0;
      removed += line.rfind("Supprimé: ", 0) == 0;
      failed += line.rfind("Erreur: ", 0) == 0;
    }
    c.report.back() = "Bilan: " + std::to_string(stored) + " reçus, " + std::to_string(removed) + " supprimés, " +
                      std::to_string(failed) + " erreurs";
    Result r = program_.Run(c.args);
    EXPECT_EQ(Report(r), c.report);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(WithPrefix(r.out, "Progression: ").back(), "Progression: Terminé");
  }
  // A copy the site refused for a night is exactly as it was.
  EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/lodestan.tsl"), "[applications]\n");
}

// Two ways to get no answer at all: a port nobody listens on and a name under .invalid, which is
// reserved and never resolves. Each has its own reason in the log, and the summary still follows.
TEST_F(HeadlessLogTest, ASiteThatCannotBeReachedIsAnErrorOfTheRun) {
  std::string closed = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/lodestan";
  std::string unknown = "http://no-such-host.invalid/lodestan";
  for (const auto& [address, reason] : {std::pair{closed, "connexion refusée"}, {unknown, "nom inconnu"}}) {
    SCOPED_TRACE(address);
    Result r = program_.Run({"--mirror", address, "--folder", Root()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(Report(r), (std::vector<std::string>{"Erreur: " + address + "/lodestan.tsl : " + reason,
                                                   "Bilan: 0 reçus, 0 supprimés, 1 erreurs"}));
  }
}

// The HTTP library is loaded by the first run: one that cannot be loaded
// (here a file of that name that is no library) fails the run, says why,
// and fetches nothing.
TEST_F(HeadlessLogTest, WithoutItsHttpLibraryARunFailsAndSaysWhy) {
  testsupport::ScratchFolder libraries;
  libraries.Write("libcurl.so.4", "");
  // The dynamic loader looks in LD_LIBRARY_PATH before the system's folders, so it meets this file
  // ahead of the real library.
  program_.extraEnvironment = {"LD_LIBRARY_PATH=" + libraries.path()};
  Result r = program_.Run({"--mirror", Address(), "--folder", Root()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(WithPrefix(r.err, "brimfell: client HTTP indisponible : ").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(Root())) << "nothing is fetched";
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HeadlessLogTest, ABadOptionIsNamedThenTheUsageAndNothingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--frobnicate"}, "brimfell: option inconnue : --frobnicate"},
      {{"--mirror", Address(), "--frobnicate"}, "brimfell: option inconnue : --frobnicate"},
      {{"--mirror", Address(), "--folder"}, "brimfell: valeur manquante après --folder"},
      {{"--folder", Root(), "--folder", Root(), "--mirror"}, "brimfell: option donnée deux fois : --folder"},
      {{"--mirror", Address(), "--mirror"}, "brimfell: option donnée deux fois : --mirror"},
      {{"--mirror", "--port", "70000"}, "brimfell: --port attend un nombre de 1 à 65535 : 70000"},
      {{"--port"}, "brimfell: valeur manquante après --port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result r = program_.Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err[0], c.line);
    EXPECT_EQ(r.err[1].rfind("Usage : brimfell", 0), 0u) << r.err[1];
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(Tree(Root()).empty());
}

// After a bad night, a good one brings the copy to the site's state, though
// the site's archive has not changed since: the file comes back whether it
// was removed by hand, refused (404) for a night, or cut short when new.
TEST_F(HeadlessLogTest, AGoodNightAfterABadOneBringsEveryFileBack) {
  const int64_t later = mirrorsite::kSiteSeconds + 3600;
  std::string newerList =
      mirrorsite::ZipOf("lodestan.lst", mirrorsite::FileListText({{"f", "F", "", "f.bin"}, {"g", "G", "", "g.bin"}}),
                        false);  // Another archive of the same list, stored rather than deflated.
  struct Case {
    const char* what;
    std::function<void()> badNight;   // After a clean first run.
    std::function<void()> goodNight;  // The site as it then stays.
    std::string g;                    // a/g.bin as the site offers it on the good night.
  } cases[] = {
      {"removed by hand", [&] { std::filesystem::remove(Root() + "/a/g.bin"); }, [] {}, Pattern(3000, 2)},
      {"refused for a night",
       [&] {
         Serve("a/lodestan_tsl.zip", newerList, later);
         Refuse("a/g.bin");
       },
       [&] {
         Serve("a/lodestan_tsl.zip", newerList, later);
         Serve("a/g.bin", Pattern(3000, 2));
       },
       Pattern(3000, 2)},
      {"cut short when new",
       [&] {
         Serve("a/lodestan_tsl.zip", newerList, later);
         HttpReply reply;
         reply.headers = {"Last-Modified: " + loopback::HttpDate(later)};
         reply.body = Pattern(3000, 7);
         reply.cutAfter = 1000;
         Serve("a/g.bin", reply);
       },
       [&] {
         Serve("a/lodestan_tsl.zip", newerList, later);
         Serve("a/g.bin", Pattern(3000, 7), later);
       },
       Pattern(3000, 7)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directory(Root());
    SetUp();
    ASSERT_EQ(program_.Run({"--mirror", Address(), "--folder", Root()}).exitCode, 0);
    c.badNight();
    program_.Run({"--mirror", Address(), "--folder", Root()});
    SetUp();
    c.goodNight();
    Result good = program_.Run({"--mirror", Address(), "--folder", Root()});
    EXPECT_EQ(good.exitCode, 0) << testing::PrintToString(good.err);
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/a/g.bin"), c.g);
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/a/f.bin"), Pattern(20000, 1));
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/b/h.bin"), Pattern(500, 3));
    // And a night after that has nothing left to do.
    Result after = program_.Run({"--mirror", Address(), "--folder", Root()});
    EXPECT_EQ(after.out.back(), "Bilan: 0 reçus, 0 supprimés, 0 erreurs");
  }
}

// The catalogue and the archives are small files: an answer that goes on past
// their limit fails there, and nothing of it is kept.
TEST_F(HeadlessLogTest, AnEndlessCatalogueOrArchiveStopsAtItsLimit) {
  struct Case {
    const char* what;
    std::string relative;
    int64_t limit;
  } cases[] = {
      {"catalogue", "lodestan.tsl", brimfell::kMaxCatalogueSize},
      {"archive", "b/lodestan_tsl.zip", brimfell::kMaxArchiveSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directory(Root());
    SetUp();
    HttpReply endless;
    endless.headers = {"Last-Modified: " + loopback::HttpDate(mirrorsite::kSiteSeconds)};
    endless.body = Pattern(static_cast<size_t>(c.limit) + 1024 * 1024, 9);
    endless.framing = HttpReply::Framing::Chunked;  // No length: only the limit ends it.
    endless.pieceSize = 256 * 1024;
    Serve(c.relative, endless);
    Result r = program_.Run({"--mirror", Address(), "--folder", Root()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(WithPrefix(r.err, "Erreur: "),
              std::vector<std::string>{"Erreur: " + Address() + "/" + c.relative + " : fichier trop long (plus de " +
                                       std::to_string(c.limit) + " octets)"});
    EXPECT_FALSE(std::filesystem::exists(Root() + "/" + c.relative));
    for (const std::string& file : Tree(Root())) EXPECT_EQ(file.find(".brm"), std::string::npos) << file;
  }
}

// Names from the site reach the log with their control bytes escaped, so
// that neither the terminal nor the cron mail obeys them.
TEST_F(HeadlessLogTest, ControlBytesFromTheSiteAreEscapedInTheLog) {
  std::string name = "ok\x01\x1b[31mred";
  Serve("a/lodestan_tsl.zip",
        mirrorsite::ZipOf("lodestan.lst", mirrorsite::FileListText({{"x", "X\x1b]0;t\x07", "", name}}), true));
  Serve("a/ok%01%1B%5B31mred", std::string("red"));
  Refuse("b/lodestan_tsl.zip", "503 Service Unavailable");
  Result r = program_.Run({"--mirror", Address(), "--folder", Root()});
  EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/a/" + name), "red");
  EXPECT_NE(std::find(r.out.begin(), r.out.end(), "Reçu: a/ok\\x01\\x1b[31mred (3 octets)"), r.out.end())
      << testing::PrintToString(r.out);
  EXPECT_NE(std::find(r.out.begin(), r.out.end(), "Fichier: (1/1) X\\x1b]0;t\\x07 []"), r.out.end());
  for (const std::vector<std::string>* lines : {&r.out, &r.err}) {
    for (const std::string& line : *lines) {
      for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << line;
    }
  }
}

// A link in the folder (anyone who may write there can make one) leads
// nothing outside: no file there is written, replaced or removed, whether
// the link stands for an application's folder, a listed file's folder, or
// a file itself. Run by a user who may not write outside, every such item
// fails as outside the folder, not as a write refused: nothing outside was
// even opened for writing.
TEST_F(HeadlessLogTest, LinksInTheFolderLeadNothingOutside) {
  Serve("b/lodestan_tsl.zip",
        mirrorsite::ZipOf("lodestan.lst",
                          mirrorsite::FileListText({{"h", "H", "", "h.bin"}, {"s", "S", "", "sub/s.bin"}}), false));
  Serve("b/sub/s.bin", std::string("site s"));
  Refuse("a/g.bin");  // A refusal that would remove the copy, were it reached.
  bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    bool unprivileged;
  } cases[] = {{"as the folder's owner", false}, {"as a user who may not write outside", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchFolder outside;
    for (const char* file : {"f.bin", "g.bin", "lodestan_tsl.zip", "h.bin", "s.bin", "catalogue"}) {
      outside.Write(file, std::string("precious ") + file);
      mirrorsite::SetTimes(outside.path() + "/" + file, 1000000000);
    }
    std::filesystem::remove_all(Root());
    std::filesystem::create_directories(Root() + "/b");
    std::filesystem::create_directory_symlink(outside.path(), Root() + "/a");
    std::filesystem::create_directory_symlink(outside.path(), Root() + "/b/sub");
    std::filesystem::create_symlink(outside.path() + "/h.bin", Root() + "/b/h.bin");
    std::filesystem::create_symlink(outside.path() + "/catalogue", Root() + "/lodestan.tsl");
    program_.wrapper.clear();
    if (c.unprivileged) {
      ::chmod(outside.path().c_str(), 0555);  // Not even its owner may write there, unless privileged.
      if (root) {
        // A clone in a folder only root may enter (/root) keeps nobody from the program itself.
        std::string probe =
            "setpriv --reuid=65534 --regid=65534 --clear-groups -- test -x '" + std::string(BRIMFELL_BINARY) + "'";
        if (std::system(probe.c_str()) != 0) {
          GTEST_SKIP() << "nobody may not run " << BRIMFELL_BINARY
                       << ": the unprivileged case needs a build it can reach";
        }
        // The mirror as nobody: its own folders are nobody's, the outside stays root's.
        ::chmod(mirror_.path().c_str(), 0755);
        for (const std::string& mine : {Root(), Root() + "/b", program_.temp.path(), program_.config.path()}) {
          ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0) << mine;
        }
        program_.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
      }
    }
    auto snapshot = [&] {
      std::vector<std::string> state;
      for (const std::string& file : Tree(outside.path())) {
        state.push_back(file + " " + testsupport::ReadFileBytes(outside.path() + "/" + file) + " " +
                        std::to_string(mirrorsite::ModifiedSeconds(outside.path() + "/" + file)));
      }
      return state;
    };
    std::vector<std::string> before = snapshot();
    Result r = program_.Run({"--mirror", Address(), "--folder", Root()});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(Report(r), (std::vector<std::string>{
                             "Erreur: " + Address() + "/a/lodestan_tsl.zip : dossier hors du dossier miroir",
                             "Erreur: " + Address() + "/b/sub/s.bin : dossier hors du dossier miroir",
                             Stored("b/h.bin", 500),
                             Stored("lodestan.tsl", catalogue_.size()),
                             "Bilan: 2 reçus, 0 supprimés, 2 erreurs",
                         }));
    EXPECT_EQ(r.exitCode, 3);
    // The links at a file's name were replaced by the site's files; the
    // folders' links stay as their owner made them.
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/b/h.bin"), Pattern(500, 3));
    EXPECT_FALSE(std::filesystem::is_symlink(Root() + "/b/h.bin"));
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/lodestan.tsl"), catalogue_);
    EXPECT_TRUE(std::filesystem::is_symlink(Root() + "/a"));
    ::chmod(outside.path().c_str(), 0755);
  }
}

// The version comes from the build; the manual page must say the same.
TEST_F(HeadlessLogTest, VersionIsTheBuildsAndTheManualPagesToo) {
  Result r = program_.Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::vector<std::string>{std::string("brimfell ") + platform::kVersionText});
  // The page is searched as roff source, where a backslash and a space make a space that does not
  // break. The version must appear both in plain quotes and between guillemets.
  std::string manual = testsupport::ReadFileBytes(BRIMFELL_SOURCE_DIR "/resources/man/brimfell.1");
  EXPECT_NE(manual.find("\"brimfell " + std::string(platform::kVersionText) + "\""), std::string::npos);
  EXPECT_NE(manual.find("«\\ brimfell " + std::string(platform::kVersionText) + "\\ »"), std::string::npos);
}

}  // namespace

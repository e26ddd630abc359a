// `brimfell --mirror` end to end: the real program against nginx on
// loopback, its exit codes, the lines it prints and the tree it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/mirror_site.h"
#include "tests/test_support.h"

extern char** environ;

namespace {

using mirrorsite::Pattern;
using mirrorsite::Tree;

struct Result {
  int exitCode = -1;
  std::vector<std::string> out, err;
};

using testsupport::Lines;

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

class HeadlessMirrorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(site_.nginx().Started()) << "nginx did not start";
    std::filesystem::create_directory(Root());
    site_.Put("lodestan.tsl",
              "[applications]\n1=a\n2=b\n[a]\ndescription=Premi\xe8re\npath=a\n[b]\ndescription=B\npath=b\n");
    site_.PutArchive("a", {{"f", "F", "un", "f.bin"}, {"g", "G", "deux", "g g.bin"}}, true);
    site_.Put("a/f.bin", Pattern(20000, 1));
    site_.Put("a/g g.bin", Pattern(300, 2));
    site_.PutArchive("b", {{"big", "Big", "lent", "big.bin"}}, false);
    site_.Put("b/big.bin", Pattern(256 * 1024, 3));
  }

  // Runs the program with args; onLine sees each line of standard output as
  // it comes, with the program's id.
  Result Run(const std::vector<std::string>& args,
             const std::function<void(const std::string&, pid_t)>& onLine = nullptr) {
    std::string outPath = scratch_.path() + "/out", errPath = scratch_.path() + "/err";
    std::vector<std::string> env = {"TMPDIR=" + temp_.path(), "XDG_CONFIG_HOME=" + config_.path(),
                                    "HOME=" + config_.path(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = BRIMFELL_BINARY;
    argv.push_back(program.data());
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

  std::string Root() const { return mirror_.path() + "/root"; }

  mirrorsite::Site site_;
  testsupport::ScratchFolder mirror_, temp_, config_, scratch_;
};

TEST_F(HeadlessMirrorTest, MirrorsTheSiteAndPrintsTheFieldTexts) {
  Result r = Run({"--mirror", site_.Address(), "--folder", Root()});
  ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(r.err);
  EXPECT_EQ(WithPrefix(r.out, "Application: "),
            (std::vector<std::string>{"Application: (1/2) Première", "Application: (2/2) B"}));
  EXPECT_EQ(WithPrefix(r.out, "Fichier: "), (std::vector<std::string>{"Fichier: (1/2) F [un]",
                                                                      "Fichier: (2/2) G [deux]",
                                                                      "Fichier: (1/1) Big [lent]"}));
  std::vector<std::string> progress = WithPrefix(r.out, "Progression: ");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Progression: Terminé");
  EXPECT_EQ(progress.front(), "Progression: Ouverture : " + site_.Address() + "/lodestan.tsl");
  for (const std::string& line : r.out) {
    EXPECT_TRUE(line.rfind("Progression: ", 0) == 0 || line.rfind("Application: ", 0) == 0 ||
                line.rfind("Fichier: ", 0) == 0 || line.rfind("Total: ", 0) == 0)
        << line;
  }
  int64_t stored = 0;
  for (const char* file : {"lodestan.tsl", "a/lodestan_tsl.zip", "a/f.bin", "a/g g.bin", "b/lodestan_tsl.zip",
                           "b/big.bin"}) {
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
  EXPECT_EQ(site_.nginx().Requests().size(), 3u);
}

TEST_F(HeadlessMirrorTest, TerminationSignalCancelsWithTheRunsCleanUp) {
  site_.Throttle("b/big.bin");
  std::string reading = "Progression: Lecture " + site_.Address() + "/b/big.bin : ";
  bool signalled = false;
  Result r = Run({"--mirror", site_.Address(), "--folder", Root()}, [&](const std::string& line, pid_t pid) {
    if (!signalled && line.rfind(reading, 0) == 0) {
      signalled = true;
      ::kill(pid, SIGTERM);
    }
  });
  ASSERT_TRUE(signalled);
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(WithPrefix(r.out, "Progression: ").back(), "Progression: Annulé");
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"a/", "a/f.bin", "a/g g.bin", "a/lodestan_tsl.zip", "b/",
                                                    "lodestan.tsl"}));
  EXPECT_EQ(testsupport::FilesMatching(temp_.path(), "brm"), std::vector<std::string>());
}

TEST_F(HeadlessMirrorTest, CommandsThatCannotRun) {
  std::string missing = mirror_.path() + "/missing";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;  // Part of the message on standard error.
  } cases[] = {
      {"not an http address", {"--mirror", "ftp://127.0.0.1/lodestan", "--folder", Root()}, "http"},
      {"no scheme", {"--mirror", "127.0.0.1/lodestan", "--folder", Root()}, "http"},
      {"no folder stored", {"--mirror", site_.Address()}, "--folder"},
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
  EXPECT_TRUE(site_.nginx().Requests().empty());
  EXPECT_TRUE(Tree(Root()).empty());
}

TEST_F(HeadlessMirrorTest, FolderDefaultsToTheStoredOneWhichStaysAsItWas) {
  std::string settings = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" + Root() + "\"\n";
  config_.Write("brimfell/registry.reg", settings);
  Result r = Run({"--mirror", site_.Address()});
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r.err);
  EXPECT_TRUE(std::filesystem::exists(Root() + "/a/f.bin"));
  EXPECT_EQ(testsupport::ReadFileBytes(config_.path() + "/brimfell/registry.reg"), settings);

  // --folder is used for the run only.
  testsupport::ScratchFolder other;
  EXPECT_EQ(Run({"--mirror", site_.Address(), "--folder", other.path()}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(other.path() + "/a/f.bin"));
  EXPECT_EQ(testsupport::ReadFileBytes(config_.path() + "/brimfell/registry.reg"), settings);
}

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

// The mirror run end to end: MirrorThread against a site that nginx serves on
// loopback, into a real folder, its texts and boxes taken from the recorder.
#include "mirror/mirror_run.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/served_folder.h"
#include "mirror/conditional_download.h"
#include "mirror/mirror_state.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "tests/mirror_site.h"
#include "tests/test_support.h"

namespace {

using brimfell::kMirrorApplicationField;
using brimfell::kMirrorFileField;
using brimfell::kMirrorProgressField;
using brimfell::kMirrorTotalField;
using brimfell::MirrorOutcome;
using mirrorsite::ListedFile;
using mirrorsite::Pattern;
using mirrorsite::Tree;

// Plays the user who presses "Annuler" once a given URL has started arriving.
class WatchingUi : public testsupport::RecordingUi {
public:
  std::string cancelOnUrl;  // Empty: never cancels.
  // Records the text before looking at it, so the one that triggers the cancel also appears in the
  // recorder. Other controls and other URLs pass through without effect.
  void OnSetText(ui::DialogHandle dialog, int control, const char* text) override {
    RecordingUi::OnSetText(dialog, control, text);
    if (control == kMirrorProgressField && !cancelOnUrl.empty() &&
        std::string(text).rfind("Lecture " + cancelOnUrl + " : ", 0) == 0) {
      // Zero in mirrorRunning is the request to cancel. The run notices it and returns
      // MirrorOutcome::Cancelled.
      brimfell::mirrorRunning = 0;
    }
  }
};

// Calls MirrorThread directly on the test's own thread, without a dialog or a worker. The served
// folder, the total, the running flag and the text interval are process-wide, so SetUp and
// TearDown bracket them for each test.
class MirrorRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(site_.nginx().Started()) << "nginx did not start";
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) environment_.Unset(name);
    environment_.Set("TMPDIR", temp_.path());
    brimfell::SetMirrorTextInterval(0);  // Every text reaches the recorder.
    brimfell::SetRootFolder(Root().c_str());
    // The total carries on from one run to the next, so it must start at 0 here for the sums below
    // to hold.
    brimfell::mirrorTotalBytes = 0;
    std::filesystem::create_directory(Root());
  }

  void TearDown() override {
    brimfell::SetRootFolder("");
    brimfell::mirrorRunning = 0;
    // Puts back the regular interval, as the setting would otherwise leak into tests that run
    // later in this process.
    brimfell::SetMirrorTextInterval(brimfell::kMirrorTextIntervalMs);
    environment_.Restore();
    // No extracted file list may outlive its run.
    EXPECT_EQ(testsupport::FilesMatching(temp_.path(), "brm"), std::vector<std::string>());
  }

  // Plays the part of the caller that starts a run: the flag must be nonzero beforehand, since
  // zero means cancelled. MirrorThread has to bring it back to 0 itself before it returns, whether
  // the run finished or was cancelled.
  MirrorOutcome Run(const std::string& address) {
    brimfell::mirrorRunning = 7;
    MirrorOutcome outcome = brimfell::MirrorThread(testsupport::WindowlessFields(), address.c_str());
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
    return outcome;
  }
  MirrorOutcome Run() { return Run(site_.Address()); }

  // A subfolder of the scratch folder rather than the folder itself, so that a path climbing out
  // of the served folder leaves something the test can find.
  std::string Root() const { return mirror_.path() + "/root"; }
  std::string Local(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Uri(const std::string& relative) const { return "/lodestan/" + relative; }
  // Gives an empty string when the control was never written, so a missing text fails a comparison
  // instead of reading past an empty list.
  std::string LastText(int control) {
    std::vector<std::string> texts = ui_.TextsOf(control);
    return texts.empty() ? "" : texts.back();
  }

  mirrorsite::Site site_;
  testsupport::ScratchFolder mirror_, temp_;
  WatchingUi ui_;
  testsupport::ScopedEnvironment environment_;
};

// The whole site of the catalogue's cases. Keys 1 to 7 of "applications",
// 8 missing, 9 present and never read.
class WholeSiteTest : public MirrorRunTest {
protected:
  void SetUp() override {
    MirrorRunTest::SetUp();
    std::string longName(230, 'n');
    site_.Put("lodestan.tsl",
              "; catalogue of the test site\r\n"
              "[Applications]\r\n1=Alpha\r\n2=beta\r\n3=Gamma\r\n4=Delta\r\n5=Epsilon\r\n6=Zeta\r\n7=Eta\r\n9=Never\r\n"
              "[ALPHA]\r\ndescription=Mise \xe0 jour Alpha\r\nPATH=alpha\r\n"
              "[Beta]\r\ndescription = Beta \xc3\xa9"
              "dition \r\npath = \"beta app\"\r\n"
              "[gamma]\r\ndescription=Gamma\r\npath=../gamma\r\n"
              "[delta]\r\ndescription=Delta\r\npath=delta\r\n"
              "[epsilon]\r\ndescription=Epsilon\r\npath=epsilon\r\n"
              "[zeta]\r\ndescription=Zeta\r\npath=/zeta\r\n"
              "[eta]\r\ndescription=Eta\r\npath=" +
                  longName +
                  "\r\n"
                  "[never]\r\ndescription=Never\r\npath=never\r\n");
    alphaFiles_ = {
        {"one", "One", "first", "one.bin"},
        {"two", "Two words", "with a space", "read me.txt"},
        {"three", "Escape", "dotdot", "../escape.txt"},
        {"four", "Sub", "in a folder", "sub/dotdot/..\\..\\..\\x.bin"},
        {"five", "Long", "too long", std::string(240, 'p')},
        {"six", "Absolute", "root", "/etc/x.bin"},
    };
    site_.PutArchive("alpha", alphaFiles_, /*deflated=*/true);
    site_.Put("alpha/one.bin", Pattern(20000, 1));
    site_.Put("alpha/read me.txt", "spaced name\n");
    site_.Put("escape.txt", "must not be fetched\n");
    site_.PutArchive("beta app", {{"b1", "B1", "stored list", "b1.bin"}}, /*deflated=*/false);
    site_.Put("beta app/b1.bin", Pattern(5000, 2));
    site_.PutArchive("gamma", {{"g1", "G1", "", "g1.bin"}}, true);
    site_.Put("gamma/g1.bin", "x");
    site_.PutArchive("delta", {{"d1", "D1", "", "d1.bin"}}, true);
    site_.Put("delta/d1.bin", "delta file");
    site_.Put("epsilon/lodestan_tsl.zip", "not an archive");
    site_.Put("epsilon/e1.bin", "e");
    site_.PutArchive("never", {{"n1", "N1", "", "n1.bin"}}, true);
    // Delta is here already, its archive as new as the site's and its file
    // on disk (an older copy): the file is not visited.
    std::filesystem::create_directory(Local("delta"));
    std::string localArchive = Local("delta/lodestan_tsl.zip");
    std::filesystem::copy_file(site_.www() + "/lodestan/delta/lodestan_tsl.zip", localArchive);
    mirrorsite::SetTimes(localArchive, mirrorsite::kSiteSeconds);
    std::ofstream(Local("delta/d1.bin")) << "old copy";
  }

  std::vector<ListedFile> alphaFiles_;
};

// The catalogue and the archives are fetched one at a time, in catalogue
// order; the files of one list download several at a time, so they may come
// in any order, but always after their own archive and before the next one.
void ExpectSameRequestsPerApplication(const std::vector<std::string>& actual,
                                      const std::vector<std::string>& expected) {
  // Two searches are needed, because the catalogue has a dot before "tsl" and the archives an
  // underscore. What matches neither is a file from a list.
  auto isListedFile = [](const std::string& r) {
    return r.find("lodestan_tsl.zip") == std::string::npos && r.find("lodestan.tsl") == std::string::npos;
  };
  // Opens a new group at each catalogue or archive request and adds the listed files that follow
  // it. Catalogue, Alpha's archive, "read me.txt", one.bin becomes {catalogue} and {archive,
  // one.bin, "read me.txt"}. The test for an empty result keeps back() valid if a listed file
  // comes first.
  auto groups = [&](const std::vector<std::string>& requests) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& r : requests) {
      if (!isListedFile(r) || out.empty()) out.push_back({r});
      else out.back().push_back(r);
    }
    // The sort starts behind the head of the group, so the archive stays in front and the order of
    // the groups is still compared. A group has at least one entry, so begin() + 1 is valid.
    for (auto& group : out) std::sort(group.begin() + 1, group.end());
    return out;
  };
  EXPECT_EQ(groups(actual), groups(expected));
}

TEST_F(WholeSiteTest, MirrorsWhatTheCatalogueListsAndNothingElse) {
  ASSERT_EQ(Run(), MirrorOutcome::Finished);

  std::vector<std::string> expected = {
      "alpha/",
      "alpha/lodestan_tsl.zip",
      "alpha/one.bin",
      "alpha/read me.txt",
      "beta app/",
      "beta app/b1.bin",
      "beta app/lodestan_tsl.zip",
      "delta/",
      "delta/d1.bin",
      "delta/lodestan_tsl.zip",
      "epsilon/",
      "lodestan.tsl",
  };
  // Epsilon's archive cannot be read: it is not kept, and its files wait.
  EXPECT_EQ(Tree(Root()), expected);
  EXPECT_EQ(Tree(mirror_.path()).size(), expected.size() + 1) << "something was written beside the served folder";
  for (const char* file : {"lodestan.tsl", "alpha/one.bin", "alpha/read me.txt", "beta app/b1.bin"}) {
    EXPECT_EQ(testsupport::ReadFileBytes(Local(file)), testsupport::ReadFileBytes(site_.www() + "/lodestan/" + file))
        << file;
    EXPECT_EQ(mirrorsite::ModifiedSeconds(Local(file)), mirrorsite::kSiteSeconds) << file;
  }
  EXPECT_EQ(testsupport::ReadFileBytes(Local("delta/d1.bin")), "old copy");

  std::vector<std::string> requests = {
      "200 /lodestan/lodestan.tsl",
      "200 /lodestan/alpha/lodestan_tsl.zip",
      "200 /lodestan/alpha/one.bin",
      "200 /lodestan/alpha/read%20me.txt",
      "200 /lodestan/beta%20app/lodestan_tsl.zip",
      "200 /lodestan/beta%20app/b1.bin",
      "304 /lodestan/delta/lodestan_tsl.zip",
      "200 /lodestan/epsilon/lodestan_tsl.zip",
  };
  ExpectSameRequestsPerApplication(site_.nginx().Requests(), requests);
  // The one failure, epsilon's archive, is told at the end of the run.
  std::vector<testsupport::RecordedBox> boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Brimfell-Info");
  EXPECT_EQ(boxes[0].text,
            "Mise à jour terminée avec des erreurs.\n6 reçus, 0 supprimés, 1 erreurs\nPremière erreur : " +
                site_.Address() + "/epsilon/lodestan_tsl.zip : archive refusée");
}

TEST_F(WholeSiteTest, ShowsEachApplicationAndFileAndTheTotal) {
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  std::vector<std::string> applications = {
      "(1/7) Mise à jour Alpha", "(2/7) Beta édition", "(3/7) Gamma", "(4/7) Delta",
      "(5/7) Epsilon",           "(6/7) Zeta",         "(7/7) Eta",
  };
  EXPECT_EQ(ui_.TextsOf(kMirrorApplicationField), applications);
  std::vector<std::string> files = {
      "(1/6) One [first]",     "(2/6) Two words [with a space]", "(3/6) Escape [dotdot]",  "(4/6) Sub [in a folder]",
      "(5/6) Long [too long]", "(6/6) Absolute [root]",          "(1/1) B1 [stored list]",
  };
  EXPECT_EQ(ui_.TextsOf(kMirrorFileField), files);
  EXPECT_EQ(LastText(kMirrorProgressField), "Terminé");
  std::vector<std::string> button = ui_.TextsOf(brimfell::kMirrorCloseButton);
  ASSERT_FALSE(button.empty());
  EXPECT_EQ(button.front(), "Annuler");
  EXPECT_EQ(button.back(), "Fermer");

  int64_t stored = 0;
  for (const char* file : {"lodestan.tsl", "alpha/lodestan_tsl.zip", "alpha/one.bin", "alpha/read me.txt",
                           "beta app/lodestan_tsl.zip", "beta app/b1.bin"}) {
    stored += static_cast<int64_t>(std::filesystem::file_size(Local(file)));
  }
  char total[64];
  std::snprintf(total, sizeof total, "%lld.%02d Ko", static_cast<long long>(stored / 1024),
                static_cast<int>(stored % 1024 * 100 / 1024));
  EXPECT_EQ(LastText(kMirrorTotalField), total);
  EXPECT_EQ(brimfell::mirrorTotalBytes.load(), stored);
}

// A second run asks for the catalogue and the archives with the copies'
// times and receives no body but the archive that could not be read (never
// kept, so asked for whole again, and an error again). A listed file gone
// from the mirror is fetched again though its archive has not changed.
TEST_F(WholeSiteTest, SecondRunReceivesNoBodyAndBringsBackWhatWentMissing) {
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  std::vector<std::string> before = Tree(Root());
  int64_t total = brimfell::mirrorTotalBytes.load();
  site_.nginx().ForgetRequests();

  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  std::vector<std::string> requests = {
      "304 /lodestan/lodestan.tsl",
      "304 /lodestan/alpha/lodestan_tsl.zip",
      "304 /lodestan/beta%20app/lodestan_tsl.zip",
      "304 /lodestan/delta/lodestan_tsl.zip",
      "200 /lodestan/epsilon/lodestan_tsl.zip",
  };
  EXPECT_EQ(site_.nginx().Requests(), requests);
  EXPECT_EQ(Tree(Root()), before);
  EXPECT_EQ(brimfell::mirrorTotalBytes.load(), total);

  site_.nginx().ForgetRequests();
  std::filesystem::remove(Local("alpha/one.bin"));
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  requests.insert(requests.begin() + 2, "200 /lodestan/alpha/one.bin");
  EXPECT_EQ(site_.nginx().Requests(), requests);
  EXPECT_EQ(Tree(Root()), before);
  EXPECT_EQ(testsupport::ReadFileBytes(Local("alpha/one.bin")), Pattern(20000, 1));
}

TEST_F(WholeSiteTest, NewArchiveMakesItsFilesVisitedAgain) {
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  site_.nginx().ForgetRequests();
  // The newer file would go unnoticed without the newer archive below, because a list is walked
  // only when its archive is new.
  site_.Put("alpha/one.bin", Pattern(3000, 9), mirrorsite::kSiteSeconds + 60);
  site_.PutArchive("alpha", alphaFiles_, true, mirrorsite::kSiteSeconds + 60);

  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/alpha/one.bin"), 1);
  // The whole list is visited again, including files that have not changed since the first run.
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/alpha/read%20me.txt"), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(Local("alpha/one.bin")), Pattern(3000, 9));
}

// Catalogues that end the run before any application, or early.
TEST_F(MirrorRunTest, CatalogueCases) {
  struct Case {
    const char* what;
    std::optional<std::string> catalogue;   // None: the site has none.
    std::vector<std::string> applications;  // Application texts expected.
    std::vector<std::string> tree;
  } cases[] = {
      // A catalogue the site refuses is kept and walked (and is an error).
      {"no catalogue", std::nullopt, {"(1/1) "}, {"lodestan.tsl", "stale/"}},
      {"no applications section", "[other]\n1=alpha\n[alpha]\npath=alpha\n", {}, {"lodestan.tsl"}},
      {"keys 1, 2 and 4",
       "[applications]\n1=a\n2=b\n4=d\n[a]\ndescription=A\npath=a\n[b]\ndescription=B\npath=b\n"
       "[d]\ndescription=D\npath=d\n",
       {"(1/2) A", "(2/2) B"},
       {"a/", "b/", "lodestan.tsl"}},
      {"empty path", "[applications]\n1=a\n[a]\ndescription=A\npath=\"\"\n", {"(1/1) A"}, {"lodestan.tsl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directory(Root());
    std::filesystem::remove(site_.www() + "/lodestan/lodestan.tsl");
    // An old catalogue here is replaced, or kept when the site has none.
    std::ofstream(Local("lodestan.tsl")) << "[applications]\n1=stale\n[stale]\npath=stale\n";
    mirrorsite::SetTimes(Local("lodestan.tsl"), mirrorsite::kSiteSeconds - 100);
    if (c.catalogue) site_.Put("lodestan.tsl", *c.catalogue);
    testsupport::RecordingUi texts;  // Takes over from the fixture's for this case.
    ASSERT_EQ(Run(), MirrorOutcome::Finished);
    EXPECT_EQ(texts.TextsOf(kMirrorApplicationField), c.applications);
    std::vector<std::string> progress = texts.TextsOf(kMirrorProgressField);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Terminé");
    EXPECT_EQ(Tree(Root()), c.tree);
  }
}

TEST_F(MirrorRunTest, AddressEndingInSlashDoublesTheSlash) {
  site_.Put("lodestan.tsl", "[applications]\n1=a\n[a]\npath=a\n");
  site_.PutArchive("a", {{"f", "F", "", "f.bin"}}, true);
  site_.Put("a/f.bin", "f");
  // The address is joined with a slash of its own and the trailing one is not trimmed, so the
  // requests carry "//". nginx still finds the files, and the local paths are not affected.
  ASSERT_EQ(Run(site_.Address() + "/"), MirrorOutcome::Finished);
  std::vector<std::string> requests = {
      "200 /lodestan//lodestan.tsl",
      "200 /lodestan//a/lodestan_tsl.zip",
      "200 /lodestan//a/f.bin",
  };
  EXPECT_EQ(site_.nginx().Requests(), requests);
  EXPECT_EQ(testsupport::ReadFileBytes(Local("a/f.bin")), "f");
}

// An archive whose list cannot be read is not kept: the copy is not known
// complete, so every run asks for it whole again until the site mends it.
TEST_F(MirrorRunTest, ArchiveThatCannotBeExtractedIsNotKeptAndItsFilesWait) {
  site_.Put("lodestan.tsl", "[applications]\n1=a\n[a]\npath=a\n");
  // An archive without entries: its central directory is empty.
  std::string empty;
  mirrorsite::Put32(empty, 0x06054b50);
  empty += std::string(18, '\0');
  site_.Put("a/lodestan_tsl.zip", empty);
  site_.Put("a/f.bin", "f");
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"a/", "lodestan.tsl"}));
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/a/f.bin"), 0);
  std::vector<testsupport::RecordedBox> boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 3u);  // The extraction's two, then the run's end with its failure.
  EXPECT_EQ(boxes[2].caption, "Brimfell-Info");
  EXPECT_EQ(boxes[0].text, "Pas de nombre magique");
  EXPECT_EQ(boxes[1].text, "Table incorrecte");
  EXPECT_EQ(boxes[1].caption, Local("a/lodestan_tsl.zip"));
  EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
  EXPECT_EQ(boxes[1].icon, ui::MessageIcon::Error);
}

TEST_F(MirrorRunTest, ListedFileThatFailsDoesNotStopTheWalk) {
  site_.Put("lodestan.tsl", "[applications]\n1=a\n[a]\npath=a\n");
  // The file the site lacks is listed first, so its failure happens with the other file still on
  // the list.
  site_.PutArchive("a", {{"m", "Missing", "", "missing.bin"}, {"f", "F", "", "f.bin"}}, true);
  site_.Put("a/f.bin", "f");
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  // A failed file is asked for once and not retried within the run.
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/a/missing.bin"), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(Local("a/f.bin")), "f");
  // Nothing is left under the missing name. The archive stays, unlike after a cancel, so a further
  // run would walk this list again only once a newer archive is published.
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"a/", "a/f.bin", "a/lodestan_tsl.zip", "lodestan.tsl"}));
}

// Cancel while a file of an application arrives: that file is dropped and
// the application's new archive is not put in place, the files already
// stored stay, and the next run
// fetches the archive again and visits every file of the application. Files
// of a list download several at a time: the ones beside the slow file are
// either stored whole before the cancel or abandoned with it, never partial.
TEST_F(MirrorRunTest, CancelDuringASlowFileAndTheNextRun) {
  site_.Put("lodestan.tsl",
            "[applications]\n1=slow\n2=later\n[slow]\ndescription=Slow\npath=slow\n"
            "[later]\ndescription=Later\npath=later\n");
  site_.PutArchive("slow", {{"a", "A", "", "a.bin"}, {"big", "Big", "", "big.bin"}, {"c", "C", "", "c.bin"}}, true);
  site_.Put("slow/a.bin", Pattern(1000, 3));
  site_.Put("slow/big.bin", Pattern(512 * 1024, 4));
  site_.Put("slow/c.bin", Pattern(1000, 5));
  site_.PutArchive("later", {{"l", "L", "", "l.bin"}}, true);
  site_.Put("later/l.bin", "later");
  site_.Throttle("slow/big.bin");
  // Set before the run, so the first progress text for big.bin triggers the cancel while its
  // throttled body is still arriving.
  ui_.cancelOnUrl = site_.Address() + "/slow/big.bin";

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(), MirrorOutcome::Cancelled);
  // The limit lies well below waiting for a stalled transfer but leaves room for slow machines:
  // the cancel must interrupt the body, not just take effect between files.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the cancel waited for the body";
  EXPECT_EQ(LastText(kMirrorProgressField), "Annulé");
  EXPECT_EQ(ui_.TextsOf(brimfell::kMirrorCloseButton).back(), "Fermer");
  EXPECT_TRUE(ui_.Boxes().empty());
  std::vector<std::string> tree = Tree(Root());
  // Either small file may have finished or not. One that is there must be whole, and std::erase
  // returns 1 and takes it off the listing, so the comparison below is the same for all four
  // combinations.
  for (const auto& [name, seed] : {std::pair<std::string, int>{"slow/a.bin", 3}, {"slow/c.bin", 5}}) {
    if (std::erase(tree, name) == 1) {
      EXPECT_EQ(testsupport::ReadFileBytes(Local(name)), Pattern(1000, seed)) << name;
    }
  }
  EXPECT_EQ(tree, (std::vector<std::string>{"lodestan.tsl", "slow/"}));
  // The cancel ends the walk of the catalogue, not just the current application.
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/later/lodestan_tsl.zip"), 0);

  site_.Unthrottle("slow/big.bin");
  site_.nginx().ForgetRequests();
  // Without this the same progress text would cancel the second run as well.
  ui_.cancelOnUrl.clear();
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  // The cancel removed the archive, so it counts as new and its whole list is walked. Files that
  // survived the cancel are therefore requested again too.
  for (const char* uri : {"/lodestan/slow/lodestan_tsl.zip", "/lodestan/slow/a.bin", "/lodestan/slow/big.bin",
                          "/lodestan/slow/c.bin", "/lodestan/later/lodestan_tsl.zip", "/lodestan/later/l.bin"}) {
    EXPECT_EQ(site_.nginx().RequestsFor(uri), 1) << uri;
  }
  EXPECT_EQ(testsupport::ReadFileBytes(Local("slow/big.bin")), Pattern(512 * 1024, 4));
  EXPECT_EQ(Tree(Root()),
            (std::vector<std::string>{"later/", "later/l.bin", "later/lodestan_tsl.zip", "lodestan.tsl", "slow/",
                                      "slow/a.bin", "slow/big.bin", "slow/c.bin", "slow/lodestan_tsl.zip"}));
}

TEST_F(MirrorRunTest, NoServedFolderFetchesNothing) {
  site_.Put("lodestan.tsl", "[applications]\n1=a\n[a]\npath=a\n");
  // Undoes the fixture's setting. Without a served folder there is nowhere to store anything, so
  // not even the catalogue may be requested, and the run still reports that it finished.
  brimfell::SetRootFolder("");
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  EXPECT_TRUE(site_.nginx().Requests().empty());
  EXPECT_EQ(LastText(kMirrorProgressField), "Terminé");
}

}  // namespace

namespace {

// Stages a killed run left in the folders a run visits go; a live one, and
// the stages of folders the run does not visit, stay.
TEST_F(MirrorRunTest, StaleStagesOfTheVisitedFoldersGo) {
  site_.Put("lodestan.tsl", "[applications]\n1=a\n[a]\npath=a\n");
  site_.PutArchive("a", {{"f", "F", "", "f.bin"}}, true);
  site_.Put("a/f.bin", "f");
  // Both folders must exist before the run so that stages can be planted in them; the catalogue
  // names only "a".
  for (const char* folder : {"a", "unlisted"}) std::filesystem::create_directory(Local(folder));
  // The stage beside the catalogue belongs to a visited folder as well, so it is expected to go
  // along with the first one in "a".
  for (const char* stage : {".brm0000000000000001.part", "a/.brm0000000000000002.part",
                            "unlisted/.brm0000000000000003.part", "a/.brm0000000000000004.part"}) {
    std::ofstream(Local(stage)) << "half a body";
  }
  platform::FileHandle live = platform::OpenAlways(Local("a/.brm0000000000000004.part").c_str());
  // The held lock is what tells a live stage from a dead one, as the names and contents are alike.
  // It has to last through the whole run, so the handle is closed only after Run returns.
  ASSERT_TRUE(platform::TryLockFile(live));
  ASSERT_EQ(Run(), MirrorOutcome::Finished);
  platform::CloseFile(live);
  // Two stages survive for different reasons: the one in "a" because it was locked, the one in
  // "unlisted" because the run did not visit that folder.
  EXPECT_EQ(Tree(Root()),
            (std::vector<std::string>{"a/", "a/.brm0000000000000004.part", "a/f.bin", "a/lodestan_tsl.zip",
                                      "lodestan.tsl", "unlisted/", "unlisted/.brm0000000000000003.part"}));
}

}  // namespace

// Tests of the ZIP first-member extraction on archives packed here, byte by
// byte, with zlib for the deflated data.
#include "archive/zip_extract.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace {

using brimfell::ExtractFirstMember;
using brimfell::kMaxFileListSize;
using Bytes = std::string;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr int kEndRecordSize = 22;
constexpr int64_t kFarthestEndRecord = 65776;  // From the end of the file: the last window's start.

using testsupport::Put16;
using testsupport::Put32;

Bytes EndSignature() { return Bytes("PK\x05\x06", 4); }

// Raw deflate; with severalBlocks the data goes out as a stored, a fixed and a
// dynamic block, one third each.
Bytes Deflate(const Bytes& data, bool severalBlocks = false) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 1024, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  struct Piece {
    int level, strategy;
  };
  std::vector<Piece> pieces = severalBlocks
                                  ? std::vector<Piece>{{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {9, Z_DEFAULT_STRATEGY}}
                                  : std::vector<Piece>{{6, Z_DEFAULT_STRATEGY}};
  size_t start = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(deflateParams(&stream, pieces[i].level, pieces[i].strategy), Z_OK);
    size_t end = (i + 1) * data.size() / pieces.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + start));
    stream.avail_in = static_cast<uInt>(end - start);
    bool last = i + 1 == pieces.size();
    EXPECT_EQ(deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
    start = end;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// All of the data but no final block: the stream never ends.
Bytes DeflateUnfinished(const Bytes& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 1024, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// mib MiB of zeros, raw deflated to about a thousandth of that. After a full
// flush the compressor starts afresh, so every MiB packs to the same bytes:
// one is packed and repeated, and a bomb costs the test no more than its size.
Bytes DeflatedZeros(size_t mib) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes zeros(1 << 20, '\0');
  Bytes piece(deflateBound(&stream, zeros.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = reinterpret_cast<Bytef*>(piece.data());
  stream.avail_out = static_cast<uInt>(piece.size());
  EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
  piece.resize(stream.total_out);
  Bytes end(64, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(end.data());
  stream.avail_out = static_cast<uInt>(end.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  end.resize(end.size() - stream.avail_out);
  deflateEnd(&stream);
  Bytes out;
  out.reserve(piece.size() * mib + end.size());
  for (size_t i = 0; i < mib; ++i) out += piece;
  return out + end;
}

// Text like a file list, long enough for several dynamic blocks.
Bytes FileListText(int files) {
  Bytes text = "[files]\r\n";
  uint32_t seed = 12345;
  for (int i = 1; i <= files; ++i) {
    seed = seed * 1103515245 + 12345;
    text +=
        std::to_string(i) + "=app" + std::to_string(seed % 9973) + "\\file" + std::to_string(seed >> 16) + ".dat\r\n";
  }
  return text;
}

struct Member {
  std::string name = "files.ini";
  Bytes data{};  // What the member holds.
  uint16_t method = kStored;
  std::optional<Bytes> packed{};               // Bytes stored in the archive; else data, deflated when method 8.
  std::optional<uint32_t> compressedSize{};    // Else the packed length.
  std::optional<uint32_t> uncompressedSize{};  // Else the data length.
  std::optional<uint32_t> localHeaderOffset{};
  bool wrongCrc = false;
  size_t localExtraLength = 0;
  size_t centralExtraLength = 0;
};

struct Layout {
  Bytes stub{};  // Precedes the archive, whose offsets count from its own start.
  std::vector<Member> members{};
  std::vector<size_t> centralOrder{};  // Order of the central entries; empty: that of the members.
  std::optional<uint16_t> entryCount{};
  Bytes comment{};
};

Bytes PackedBytes(const Member& m) {
  if (m.packed) return *m.packed;
  return m.method == kDeflated ? Deflate(m.data) : m.data;
}

Bytes EntryFields(const Member& m, const Bytes& packed) {
  Bytes out;
  Put16(out, 20);  // Version needed.
  Put16(out, 0);   // Flags.
  Put16(out, m.method);
  Put16(out, 0x6000);  // Time.
  Put16(out, 0x5A21);  // Date.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size()));
  Put32(out, m.wrongCrc ? ~crc : crc);
  Put32(out, m.compressedSize.value_or(static_cast<uint32_t>(packed.size())));
  Put32(out, m.uncompressedSize.value_or(static_cast<uint32_t>(m.data.size())));
  Put16(out, static_cast<uint32_t>(m.name.size()));
  return out;
}

Bytes Pack(const Layout& layout) {
  Bytes archive;
  std::vector<uint32_t> offsets;
  std::vector<Bytes> packed;
  for (const Member& m : layout.members) {
    offsets.push_back(static_cast<uint32_t>(archive.size()));
    packed.push_back(PackedBytes(m));
    Put32(archive, 0x04034B50);
    archive += EntryFields(m, packed.back());
    Put16(archive, static_cast<uint32_t>(m.localExtraLength));
    archive += m.name + Bytes(m.localExtraLength, '\xEE') + packed.back();
  }
  std::vector<size_t> order = layout.centralOrder;
  for (size_t i = 0; order.size() < layout.members.size(); ++i) order.push_back(i);
  uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  for (size_t i : order) {
    const Member& m = layout.members[i];
    Put32(archive, 0x02014B50);
    Put16(archive, 20);  // Version made by.
    archive += EntryFields(m, packed[i]);
    Put16(archive, static_cast<uint32_t>(m.centralExtraLength));
    Put16(archive, 0);  // Comment length.
    Put16(archive, 0);  // Disk.
    Put16(archive, 0);  // Internal attributes.
    Put32(archive, 0);  // External attributes.
    Put32(archive, m.localHeaderOffset.value_or(offsets[i]));
    archive += m.name + Bytes(m.centralExtraLength, '\xCC');
  }
  uint32_t directorySize = static_cast<uint32_t>(archive.size()) - directoryOffset;
  uint16_t count = layout.entryCount.value_or(static_cast<uint16_t>(layout.members.size()));
  archive += EndSignature();
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, count);
  Put16(archive, count);
  Put32(archive, directorySize);
  Put32(archive, directoryOffset);
  Put16(archive, static_cast<uint32_t>(layout.comment.size()));
  archive += layout.comment;
  return layout.stub + archive;
}

Bytes PackOne(const Member& member) { return Pack(Layout{.members = {member}}); }

const Bytes& ListText() {
  static const Bytes text = FileListText(6000);
  return text;
}

enum class Caption { TempFolder, Archive, TempFile };

struct Box {
  Caption caption;
  std::string text;
};

struct ExtractCase {
  std::string name;
  Bytes archive;
  int result;
  Bytes output;  // The temporary file's content after a 1.
  std::vector<Box> boxes;
};

// Keeps failure reports short: the name, not the archive's bytes.
void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.name; }

const std::vector<Box> kBadEntryNoMagic = {{Caption::TempFolder, "Pas de nombre magique"},
                                           {Caption::Archive, "Table incorrecte"}};
const std::vector<Box> kBadEntryLongName = {{Caption::TempFolder, "Nom de fichier trop long"},
                                            {Caption::Archive, "Table incorrecte"}};
const std::vector<Box> kBadData = {{Caption::Archive, "Données incorrectes"}};

std::vector<ExtractCase> ExtractCases() {
  const Bytes& text = ListText();
  Bytes deflated = Deflate(text, true);
  Member stored{.data = text};
  Member packed{.data = text, .method = kDeflated, .packed = deflated};
  Bytes plain = PackOne(stored);
  std::vector<ExtractCase> cases = {
      {"StoredText", plain, 1, text, {}},
      {"DeflatedInSeveralBlocks", PackOne(packed), 1, text, {}},
      {"BehindStub", Pack(Layout{.stub = Bytes(1000, 'S'), .members = {packed}}), 1, text, {}},
      {"LongestComment", Pack(Layout{.members = {packed}, .comment = Bytes(65535, 'c')}), 1, text, {}},
      {"EndRecordAtFarthestReach", plain + Bytes(kFarthestEndRecord - kEndRecordSize, 'z'), 1, text, {}},
      {"EndRecordOutOfReach", plain + Bytes(kFarthestEndRecord - kEndRecordSize + 1, 'z'), 0, "", {}},
      {"EndRecordCutShort", plain + EndSignature() + Bytes(kEndRecordSize - 5, '\0'), 0, "", {}},
      {"FalseEndRecordInComment",
       Pack(Layout{.members = {stored}, .comment = "see " + EndSignature() + Bytes(18, '\0') + " here"}), 0, "",
       kBadEntryNoMagic},
      {"LocalExtraLongerThanCentral",
       PackOne({.data = text, .method = kDeflated, .localExtraLength = 40, .centralExtraLength = 4}),
       1,
       text,
       {}},
      {"EmptyStoredMember", PackOne({.data = ""}), 1, "", {}},
      {"EmptyDeflatedMember", PackOne({.data = "", .method = kDeflated}), 1, "", {}},
      {"FolderEntry", PackOne({.name = "lists/", .data = ""}), 1, "", {}},
      {"FirstCentralEntryOnly",
       Pack(Layout{.members = {{.name = "a.txt", .data = "first in the file"},
                               {.name = "b.ini", .data = text, .method = kDeflated},
                               {.name = "c.txt", .data = "last"}},
                   .centralOrder = {1, 0, 2},
                   .entryCount = 0}),
       1,
       text,
       {}},
      {"NameOf260", PackOne({.name = std::string(260, 'n'), .data = text}), 1, text, {}},
      {"NameOf261", PackOne({.name = std::string(261, 'n'), .data = text}), 0, "", kBadEntryLongName},
      {"EmptyFile", "", 0, "", {}},
      {"NoSignature", FileListText(3000), 0, "", {}},
      {"NoEntries", Pack(Layout{}), 0, "", kBadEntryNoMagic},
      {"WrongCrc", PackOne({.data = text, .method = kDeflated, .wrongCrc = true}), 1, text, {}},
      {"CorruptDeflate", PackOne({.data = text, .method = kDeflated, .packed = Bytes("\xFF\xFF\xFF\xFF", 4)}), 0, "",
       kBadData},
      {"TruncatedDeflate",
       PackOne({.data = text, .method = kDeflated, .packed = deflated.substr(0, deflated.size() / 2)}), 0, "",
       kBadData},
      {"DeflateWithoutFinalBlock", PackOne({.data = text, .method = kDeflated, .packed = DeflateUnfinished(text)}), 0,
       "", kBadData},
      {"DeflateShorterThanAnnounced",
       PackOne({.data = text, .method = kDeflated, .uncompressedSize = static_cast<uint32_t>(text.size() + 1)}), 0, "",
       kBadData},
      {"DeflateLongerThanAnnounced",
       PackOne({.data = text, .method = kDeflated, .uncompressedSize = static_cast<uint32_t>(text.size() - 1)}), 0, "",
       kBadData},
      {"ImpossibleExpansion", PackOne({.data = text, .method = kDeflated, .uncompressedSize = 0xFFFFFFFF}), 0, "",
       kBadData},
      // Valid deflate data under another method number must not be inflated.
      {"Method12",
       PackOne({.data = text, .method = 12, .packed = deflated}),
       0,
       "",
       {{Caption::Archive, "Méthode inconnue"}}},
      {"StoredLongerThanUncompressed",
       PackOne({.data = text, .packed = "0123456789AB" + text, .uncompressedSize = static_cast<uint32_t>(text.size())}),
       1,
       ("0123456789AB" + text).substr(0, text.size()),
       {}},
      {"StoredShorterThanUncompressed",
       PackOne({.data = text, .uncompressedSize = static_cast<uint32_t>(text.size() + 1)}), 0, "", kBadData},
      {"CompressedSizePastEnd", PackOne({.data = text, .compressedSize = 0x7FFFFFFF}), 0, "", kBadData},
      {"Zip64Markers", PackOne({.data = text, .compressedSize = 0xFFFFFFFF, .uncompressedSize = 0xFFFFFFFF}), 0, "",
       kBadData},
      {"LocalHeaderPastEnd", PackOne({.data = text, .localHeaderOffset = 0x10000000}), 0, "", kBadData},
  };
  // The record straddles each window edge near the end and the comment
  // lengths on both sides of it.
  for (size_t commentLength : {233, 234, 235, 236, 485, 486, 487}) {
    cases.push_back({"Comment" + std::to_string(commentLength),
                     Pack(Layout{.members = {packed}, .comment = Bytes(commentLength, 'c')}),
                     1,
                     text,
                     {}});
  }
  return cases;
}

// Per test: TMPDIR is a fresh folder.
class ZipExtractTest : public ::testing::Test {
protected:
  void SetUp() override { environment_.Set("TMPDIR", scratch_.path()); }

  void TearDown() override { EXPECT_EQ(LeftoverTempFiles(), std::vector<std::string>{}); }

  std::vector<std::string> LeftoverTempFiles() const {
    std::vector<std::string> left;
    for (const std::string& name : testsupport::FilesMatching(scratch_.path(), "brm")) {
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) left.push_back(name);
    }
    return left;
  }

  std::string ArchivePath(const std::string& name = "archive.zip") const { return scratch_.path() + "/" + name; }
  std::string TempFolderCaption() const { return scratch_.path() + "/"; }

  struct Outcome {
    int result;
    Bytes output;
    std::string tempName;
    std::vector<brimfell::ExtractionBox> boxes;
    const char* reason;
  };

  // Extracts, then takes the output away as the mirror run would.
  Outcome Extract(const std::string& archivePath) {
    char tempName[platform::kMaxPath];
    std::memset(tempName, 'x', sizeof tempName);
    brimfell::ExtractionResult result = ExtractFirstMember(archivePath.c_str(), tempName);
    Outcome outcome{result.extracted, "", tempName, std::move(result.boxes), result.reason};
    if (outcome.result == 1) {
      outcome.output = testsupport::ReadFileBytes(tempName);
      platform::DeleteFile(tempName);
    }
    return outcome;
  }

  // The boxes for the caller to show, all with the error icon, and the reason
  // the first of them gives.
  void ExpectRefusal(const Outcome& outcome, const std::vector<Box>& expected) {
    ASSERT_EQ(outcome.boxes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(outcome.boxes[i].text, expected[i].text);
      if (expected[i].caption == Caption::TempFile) {
        std::string start = TempFolderCaption() + "brm";
        EXPECT_EQ(outcome.boxes[i].caption.compare(0, start.size(), start), 0) << outcome.boxes[i].caption;
      } else {
        EXPECT_EQ(outcome.boxes[i].caption,
                  expected[i].caption == Caption::Archive ? ArchivePath() : TempFolderCaption());
      }
      EXPECT_FALSE(outcome.boxes[i].information);
    }
    if (expected.empty()) {
      EXPECT_EQ(outcome.reason, nullptr);
    } else {
      ASSERT_NE(outcome.reason, nullptr);
      EXPECT_EQ(std::string(outcome.reason), expected[0].text);
    }
  }

  Outcome ExtractBytes(const Bytes& archive, const std::string& name = "archive.zip") {
    return Extract(scratch_.Write(name, archive));
  }

  testsupport::ScratchFolder scratch_;
  testsupport::ScopedEnvironment environment_;
};

class ExtractTableTest : public ZipExtractTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractTableTest, WritesTheFirstMemberOrFails) {
  const ExtractCase& c = GetParam();
  Outcome outcome = ExtractBytes(c.archive);
  EXPECT_EQ(outcome.result, c.result);
  if (c.result == 1) {
    EXPECT_EQ(outcome.output.size(), c.output.size());
    EXPECT_TRUE(outcome.output == c.output);
    std::string folder = TempFolderCaption();
    EXPECT_EQ(outcome.tempName.compare(0, folder.size() + 3, folder + "brm"), 0) << outcome.tempName;
    EXPECT_EQ(outcome.tempName.substr(outcome.tempName.size() - 4), ".TMP");
  } else {
    EXPECT_EQ(outcome.tempName, "");
  }
  ExpectRefusal(outcome, c.boxes);
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractTableTest, ::testing::ValuesIn(ExtractCases()),
                         [](const ::testing::TestParamInfo<ExtractCase>& info) { return info.param.name; });

// The end record's position straight from the search, for every comment
// length over the first windows and the last ones.
TEST_F(ZipExtractTest, FindsTheEndRecordForEveryCommentLength) {
  std::string path = ArchivePath();
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 520; ++length) lengths.push_back(length);
  for (size_t length = 65280; length <= 65535; ++length) lengths.push_back(length);
  for (size_t length : lengths) {
    Bytes archive = Pack(Layout{.members = {{.data = "x=1\r\n"}}, .comment = Bytes(length, 'c')});
    scratch_.Write("archive.zip", archive);
    platform::FileHandle file = platform::OpenExistingForRead(path.c_str());
    ASSERT_NE(file, platform::kInvalidFile);
    brimfell::EndOfCentralDirectoryRecord record;
    int64_t position = brimfell::FindEndOfCentralDirectory(file, &record);
    platform::CloseFile(file);
    ASSERT_EQ(position, static_cast<int64_t>(archive.size() - length) - kEndRecordSize) << "comment of " << length;
    ASSERT_EQ(record.archiveStartOffset, 0) << "comment of " << length;
  }
}

TEST_F(ZipExtractTest, StubShiftsEveryPosition) {
  Bytes archive = Pack(Layout{.stub = Bytes(1000, 'S'), .members = {{.data = ListText()}}});
  platform::FileHandle file = platform::OpenExistingForRead(scratch_.Write("archive.zip", archive).c_str());
  brimfell::EndOfCentralDirectoryRecord record;
  EXPECT_EQ(brimfell::FindEndOfCentralDirectory(file, &record), static_cast<int64_t>(archive.size()) - kEndRecordSize);
  EXPECT_EQ(record.archiveStartOffset, 1000);
  platform::CloseFile(file);
}

TEST_F(ZipExtractTest, FalseRecordInCommentIsTakenForTheEndRecord) {
  Bytes comment = "see " + EndSignature() + Bytes(18, '\0') + " here";
  Bytes archive = Pack(Layout{.members = {{.data = "x=1\r\n"}}, .comment = comment});
  platform::FileHandle file = platform::OpenExistingForRead(scratch_.Write("archive.zip", archive).c_str());
  brimfell::EndOfCentralDirectoryRecord record;
  int64_t expected = static_cast<int64_t>(archive.size() - comment.size() + 4);
  EXPECT_EQ(brimfell::FindEndOfCentralDirectory(file, &record), expected);
  EXPECT_EQ(record.archiveStartOffset, expected);
  platform::CloseFile(file);
}

TEST_F(ZipExtractTest, MissingArchiveFailsSilently) {
  Outcome outcome = Extract(ArchivePath("missing.zip"));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.tempName, "");
  EXPECT_TRUE(outcome.boxes.empty());
  EXPECT_EQ(outcome.reason, nullptr);
}

// Whether any temporary file in folder has been written to: then its
// extraction is streaming the member.
bool AnyTempFileWritten(const std::string& folder) {
  for (const std::string& name : testsupport::FilesMatching(folder, "brm")) {
    platform::FileAttributes attributes;
    if (platform::GetFileAttributes((folder + "/" + name).c_str(), &attributes) && attributes.size > 0) return true;
  }
  return false;
}

// A second extraction that starts while another one is streaming its member
// gets the notice and still goes through; so does the first.
TEST_F(ZipExtractTest, SecondExtractionDuringOneGetsTheReentranceNotice) {
  // Long enough to stream that the second one fits inside it.
  std::string slow = scratch_.Write(
      "slow.zip",
      PackOne({.data = "", .method = kDeflated, .packed = DeflatedZeros(16), .uncompressedSize = kMaxFileListSize}));
  std::string good = scratch_.Write("good.zip", PackOne({.data = ListText(), .method = kDeflated}));
  // The second extraction overlapped the first only when the first had begun
  // writing before it started and had not ended when it returned; a tight
  // scheduler may leave no such moment, and the round is then tried again.
  constexpr int kRounds = 20;
  bool overlapped = false;
  for (int round = 0; round < kRounds && !overlapped; ++round) {
    std::atomic<bool> outerDone{false};
    Outcome outer{};
    std::thread first([&] {
      outer = Extract(slow);
      outerDone = true;
    });
    while (!outerDone && !AnyTempFileWritten(scratch_.path())) std::this_thread::yield();
    bool startedInside = !outerDone;
    Outcome nested = Extract(good);
    overlapped = startedInside && !outerDone;
    first.join();
    EXPECT_EQ(outer.result, 1);
    EXPECT_EQ(outer.output.size(), kMaxFileListSize);
    EXPECT_TRUE(outer.boxes.empty());
    EXPECT_EQ(nested.result, 1);
    EXPECT_TRUE(nested.output == ListText());
    if (!overlapped) continue;
    ASSERT_EQ(nested.boxes.size(), 1u);
    EXPECT_EQ(nested.boxes[0].text, std::string("reentrance"));
    EXPECT_EQ(nested.boxes[0].caption, "");
    EXPECT_TRUE(nested.boxes[0].information);
    // A notice, not a refusal.
    EXPECT_EQ(nested.reason, nullptr);
  }
  ASSERT_TRUE(overlapped) << "no round ran the two extractions at once";
  Outcome after = Extract(good);
  EXPECT_EQ(after.result, 1);
  EXPECT_TRUE(after.boxes.empty());
}

// A full disk must not hand back a partial list as if it were whole.
TEST_F(ZipExtractTest, OutputThatCannotBeWrittenFails) {
  std::string path = scratch_.Write("archive.zip", PackOne({.data = ListText()}));
  constexpr rlim_t kFileSizeLimit = 100;  // Far below the member's size.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = kFileSizeLimit;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  // Nothing may be printed while the limit holds: the test log is a file too.
  setrlimit(RLIMIT_FSIZE, &limited);
  Outcome outcome = Extract(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.tempName, "");
  ExpectRefusal(outcome, {{Caption::TempFile, "Écriture impossible"}});
}

// Members whose size is out of bounds, declared or real; the archives are
// built when their case runs, so that only that test pays for them.
struct SizeCase {
  std::string name;
  std::function<Bytes()> archive;
  int result;
  size_t outputSize;  // Of zeros, after a 1.
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

std::vector<SizeCase> SizeCases() {
  auto deflatedZeros = [](size_t mib, uint32_t declared) {
    return [=] {
      return PackOne({.data = "", .method = kDeflated, .packed = DeflatedZeros(mib), .uncompressedSize = declared});
    };
  };
  auto storedZeros = [](size_t size) { return [=] { return PackOne({.data = Bytes(size, '\0')}); }; };
  return {
      // 1 GiB of zeros in 1 MB, its true size declared.
      {"BombOfOneGiB", deflatedZeros(1024, 1u << 30), 0, 0},
      // The same stream declaring 1 MiB: refused once it outgrows that.
      {"BombLyingAboutItsSize", deflatedZeros(1024, 1u << 20), 0, 0},
      // Just within the limit, and 1 MiB declared where 16 are within it.
      {"DeflatedAtTheLimit", deflatedZeros(16, kMaxFileListSize), 1, kMaxFileListSize},
      {"DeflatedLyingWithinTheLimit", deflatedZeros(16, 1u << 20), 0, 0},
      {"DeflatedPastTheLimit", [] { return PackOne({.data = Bytes(kMaxFileListSize + 1, '\0'), .method = kDeflated}); },
       0, 0},
      {"StoredAtTheLimit", storedZeros(kMaxFileListSize), 1, kMaxFileListSize},
      {"StoredPastTheLimit", storedZeros(kMaxFileListSize + 1), 0, 0},
  };
}

class SizeLimitTest : public ZipExtractTest, public ::testing::WithParamInterface<SizeCase> {};

// Peak memory of this process in bytes, from the kernel's high-water mark.
int64_t PeakMemory() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

TEST_P(SizeLimitTest, RefusesBeyondTheLimitInBoundedMemory) {
  const SizeCase& c = GetParam();
  std::string path = scratch_.Write("archive.zip", c.archive());
  // An extraction that wrote more than the limit before refusing would fail
  // here with another box than the one expected.
  constexpr rlim_t kOutputCeiling = kMaxFileListSize + (1 << 20);
  // Streaming needs a few pieces of memory; decoding by the declared size
  // would need it all. The high-water mark only rises, so an earlier peak of
  // the test itself can hide growth but never fake it.
  constexpr int64_t kMemoryAllowance = 32 << 20;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = kOutputCeiling;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  int64_t peakBefore = PeakMemory();
  setrlimit(RLIMIT_FSIZE, &limited);
  char tempName[platform::kMaxPath];
  brimfell::ExtractionResult result = ExtractFirstMember(path.c_str(), tempName);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_LT(PeakMemory() - peakBefore, kMemoryAllowance);
  ASSERT_EQ(result.extracted, c.result);
  if (c.result == 1) {
    EXPECT_TRUE(result.boxes.empty());
    Bytes output = testsupport::ReadFileBytes(tempName);
    platform::DeleteFile(tempName);
    EXPECT_EQ(output.size(), c.outputSize);
    EXPECT_TRUE(output == Bytes(c.outputSize, '\0'));
  } else {
    EXPECT_STREQ(tempName, "");
    ExpectRefusal(Outcome{0, "", tempName, result.boxes, result.reason}, kBadData);
  }
}

INSTANTIATE_TEST_SUITE_P(Members, SizeLimitTest, ::testing::ValuesIn(SizeCases()),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

}  // namespace

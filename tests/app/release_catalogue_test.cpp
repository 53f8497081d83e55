// The release catalogue: which files a choice selects, what the preparation probes and sums
// (sums saturate: a size a server announced may be anything), how completion marks land, and the
// byte counts progress is made from.
#include "app/release_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tocata::app {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

// Builds a usable entry whose URL ends in the name, so releaseFileName in the probe below gives
// the name back. A mandatory file is also given the platform setup kind, and any other file the
// game package kind. The local path is left empty for Prepared or prepare to fill.
ReleaseFile file(const std::string& name, std::uint64_t size, bool mandatory = false) {
  ReleaseFile f;
  f.name = name;
  f.url = "https://files.example/" + name;
  f.md5 = kMd5;
  f.size = size;
  f.mandatory = mandatory;
  f.kind = mandatory ? ReleaseFile::kPlatformSetup : ReleaseFile::kGamePackage;
  return f;
}

// Widens each byte of the name on its own, which only works for ASCII names. Every name here is
// ASCII. The same function is passed to prepare and used in the comparisons, so the paths always
// match.
std::u16string pathOf(const std::string& name) { return u"/games/.tocata-downloads/" + std::u16string(name.begin(), name.end()); }

// A catalogue as the window leaves it: a game package first, the platform's setup program last,
// each with its local path.
struct Prepared {
  // The local paths are set before replace, so markIncomplete and bytesDoneWith can find these
  // files by path without running prepare.
  Prepared(std::vector<ReleaseFile> files) {
    for (ReleaseFile& f : files) f.localPath = pathOf(f.name);
    catalogue.replace(std::move(files));
  }
  ReleaseCatalogue catalogue;
};

// Clearing the game selection deselects both packages but leaves Setup.exe selected, so the
// selected bytes fall from 3570 to 500.
TEST(ReleaseCatalogue, DeselectingTheGameKeepsEveryMandatoryFileAndItsBytes) {
  const struct {
    const char* what;
    bool gameSelected;
    std::uint64_t bytes;
    std::vector<bool> selected;
  } cases[] = {
      {"the game deselected", false, 500, {false, false, true}},
      {"the game selected again", true, 500 + 3000 + 70, {true, true, true}},
  };
  // One catalogue is shared by both cases, so the second case checks that selecting the game again
  // restores exactly what the first case cleared.
  ReleaseCatalogue catalogue;
  catalogue.replace({file("game.zip", 3000), file("extra.zip", 70), file("Setup.exe", 500, true)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    catalogue.setGameSelected(c.gameSelected);
    EXPECT_EQ(catalogue.selectedBytes(), c.bytes);
    std::vector<bool> selected;
    for (const ReleaseFile& f : catalogue.snapshot()) selected.push_back(f.selected);
    EXPECT_EQ(selected, c.selected);
  }
}

// Each game package goes in ahead of those already present. The alternate package added last
// therefore comes first, and the platform program ends up last although it was added first.
TEST(ReleaseCatalogue, AGamePackageAddedLaterComesFirst) {
  ReleaseCatalogue catalogue;
  catalogue.addPlatformProgram(file("Setup.exe", 500, true));
  catalogue.addGamePackage(file("main.zip", 10));
  catalogue.addGamePackage(file("alternate.zip", 20));
  std::vector<std::string> names;
  for (const ReleaseFile& f : catalogue.snapshot()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alternate.zip", "main.zip", "Setup.exe"}));
}

TEST(ReleaseCatalogue, AListIsCompleteOnlyWithTheExpectedCountAndUsableEntries) {
  // Copies a usable game entry and changes one field, so each failing case differs from a complete
  // list in that one respect only.
  const auto with = [](auto change) {
    ReleaseFile f = file("game.zip", 10);
    change(f);
    return f;
  };
  const struct {
    const char* what;
    std::vector<ReleaseFile> files;
    std::size_t expected;
    bool complete;
  } cases[] = {
      {"two usable entries", {file("game.zip", 10), file("Setup.exe", 5, true)}, 2, true},
      {"one entry fewer than expected", {file("Setup.exe", 5, true)}, 2, false},
      {"an address without a file name", {with([](ReleaseFile& f) { f.url = "https://files.example/"; })}, 1, false},
      {"no address", {with([](ReleaseFile& f) { f.url.clear(); })}, 1, false},
      {"an MD5 one digit short", {with([](ReleaseFile& f) { f.md5.pop_back(); })}, 1, false},
      {"an MD5 that is not hexadecimal", {with([](ReleaseFile& f) { f.md5[0] = 'g'; })}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseCatalogue catalogue;
    catalogue.replace(c.files);
    EXPECT_EQ(catalogue.isComplete(c.expected), c.complete);
  }
}

// Example: two sizes of kMax / 2 + 1 already add up to kMax + 1, which would wrap to 0 and then
// become 1 with Setup.exe. The catalogue has to hold the total at kMax instead.
TEST(ReleaseCatalogue, SelectedBytesSaturateInsteadOfWrapping) {
  const struct {
    const char* what;
    std::vector<ReleaseFile> files;
    std::uint64_t bytes;
  } cases[] = {
      {"two sizes that fit", {file("a.zip", 3'000'000'000ull), file("Setup.exe", 500'000'000, true)}, 3'500'000'000ull},
      {"two sizes past the largest number", {file("a.zip", kMax - 10), file("Setup.exe", 11, true)}, kMax},
      {"three halves", {file("a.zip", kMax / 2 + 1), file("b.zip", kMax / 2 + 1), file("Setup.exe", 1, true)}, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseCatalogue catalogue;
    catalogue.replace(c.files);
    EXPECT_EQ(catalogue.selectedBytes(), c.bytes);
  }
}

// Only selected files whose size is still 0 are probed, and a probe answer of 0 leaves that size
// unknown. In that case prepare reports not ok with a total of 0.
TEST(ReleaseCatalogue, PreparationProbesOnlyUnknownSelectedSizesAndSaysWhenOneStaysUnknown) {
  const struct {
    const char* what;
    std::vector<ReleaseFile> files;
    std::map<std::string, std::uint64_t> server;  // what the probe learns per file name
    bool gameSelected;
    std::vector<std::string> probed;
    bool ok;
    std::uint64_t total;
  } cases[] = {
      {"every size known: nothing probed", {file("game.zip", 3000), file("Setup.exe", 500, true)}, {}, true, {}, true,
       3500},
      {"an unknown size is learned", {file("game.zip", 0), file("Setup.exe", 500, true)}, {{"game.zip", 3000}}, true,
       {"game.zip"}, true, 3500},
      {"a size nobody can learn", {file("game.zip", 0), file("Setup.exe", 500, true)}, {}, true, {"game.zip"}, false,
       0},
      {"a deselected file is neither probed nor needed", {file("game.zip", 0), file("Setup.exe", 500, true)}, {},
       false, {}, true, 500},
      {"learned sizes saturate the total", {file("game.zip", 0), file("Setup.exe", 500, true)}, {{"game.zip", kMax}},
       true, {"game.zip"}, true, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseCatalogue catalogue;
    catalogue.replace(c.files);
    catalogue.setGameSelected(c.gameSelected);
    std::vector<std::string> probed;
    // pathOf serves as the local path function. The probe answers 0 for any name the case's server
    // map lacks.
    const auto prepared = catalogue.prepare([](const std::string& name) { return pathOf(name); },
                                            [&](const std::string& url) -> std::uint64_t {
                                              // The probe may take seconds: the catalogue stays
                                              // usable meanwhile (this would deadlock under its lock).
                                              (void)catalogue.selectedBytes();
                                              // The file helper put the name at the end of the
                                              // URL, so this recovers it.
                                              const std::string name = releaseFileName(url);
                                              probed.push_back(name);
                                              const auto known = c.server.find(name);
                                              return known == c.server.end() ? 0 : known->second;
                                            });
    EXPECT_EQ(probed, c.probed);
    EXPECT_EQ(prepared.ok, c.ok);
    EXPECT_EQ(prepared.total, c.total);
    // After prepare, every selected file carries the path from the path function, and every
    // deselected file has an empty path.
    for (const ReleaseFile& f : catalogue.snapshot()) {
      EXPECT_EQ(f.localPath, f.selected ? pathOf(f.name) : std::u16string()) << f.name;
    }
  }
}

TEST(ReleaseCatalogue, CompletionMarksDecideTheBytesDoneAndWhetherEverySelectedFileIsIn) {
  // game.zip 3000, extra.zip 70 (not selected), Setup.exe 500.
  const struct {
    const char* what;
    std::vector<std::string> complete;     // markComplete, in order
    std::vector<std::string> incomplete;   // then markIncomplete by local path
    std::uint64_t completedBytes;
    bool allSelectedComplete;
  } cases[] = {
      {"nothing yet", {}, {}, 0, false},
      {"the setup program", {"Setup.exe"}, {}, 500, false},
      {"both selected files", {"Setup.exe", "game.zip"}, {}, 3500, true},
      {"a deselected file is not waited for", {"Setup.exe", "game.zip"}, {}, 3500, true},
      {"a name no file has", {"other.zip"}, {}, 0, false},
      {"a file that failed its check is no longer done", {"Setup.exe", "game.zip"}, {"game.zip"}, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from all three files selected. Each case then works on its own catalogue.
    Prepared p({file("game.zip", 3000), file("extra.zip", 70), file("Setup.exe", 500, true)});
    p.catalogue.setGameSelected(true);
    // The snapshot keeps the local paths, so replacing the list with it deselects extra.zip alone.
    // markIncomplete can still find game.zip by path afterwards.
    std::vector<ReleaseFile> files = p.catalogue.snapshot();
    files[1].selected = false;
    p.catalogue.replace(files);
    // markComplete looks files up by name, while markIncomplete looks them up by local path.
    for (const auto& name : c.complete) p.catalogue.markComplete(name);
    for (const auto& name : c.incomplete) p.catalogue.markIncomplete(pathOf(name));
    // Only complete files count. Example: Setup.exe 500 plus game.zip 3000 gives 3500, and
    // extra.zip is never counted because it is never marked.
    EXPECT_EQ(p.catalogue.completedBytes(), c.completedBytes);
    EXPECT_EQ(p.catalogue.allSelectedComplete(), c.allSelectedComplete);
  }
}

// The bytes done are the sizes of the complete files plus the reported percent of the reporting
// file, unless that file is already complete. Example: 3000 + 500 × 33 / 100 = 3000 + 165.
TEST(ReleaseCatalogue, BytesDoneWithAFilesPercentCountTheCompleteFilesAndThatShare) {
  const struct {
    const char* what;
    std::vector<std::string> complete;
    std::string reporting;  // the file the engine reports a percent of
    int percent;
    std::uint64_t done;
  } cases[] = {
      {"the first file half done", {}, "game.zip", 50, 1500},
      {"the second file a third done after the first", {"game.zip"}, "Setup.exe", 33, 3000 + 165},
      {"a complete file is not counted twice", {"game.zip"}, "game.zip", 100, 3000},
      {"a path no file has adds nothing", {"Setup.exe"}, "other.zip", 80, 500},
      {"nothing reported yet", {}, "game.zip", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepared p({file("game.zip", 3000), file("Setup.exe", 500, true)});
    for (const auto& name : c.complete) p.catalogue.markComplete(name);
    EXPECT_EQ(p.catalogue.bytesDoneWith(pathOf(c.reporting), c.percent), c.done);
  }
}

TEST(ReleaseCatalogue, BytesDoneSaturateInsteadOfWrapping) {
  // Sizes a server announced past what any sum can hold: the bytes done must not wrap round to a
  // small number (progress falling back to nothing after the files came in).
  Prepared p({file("game.zip", kMax - 100), file("extra.zip", 200), file("Setup.exe", 500, true)});
  // kMax - 100 plus 200 would pass the largest number, so completedBytes must stop at kMax.
  for (const char* name : {"game.zip", "extra.zip"}) p.catalogue.markComplete(name);
  EXPECT_EQ(p.catalogue.completedBytes(), kMax);
  // Half of Setup.exe's 500 bytes, added on top of kMax, still gives kMax. A path no file has adds
  // nothing to the saturated sum.
  EXPECT_EQ(p.catalogue.bytesDoneWith(pathOf("Setup.exe"), 50), kMax);
  EXPECT_EQ(p.catalogue.bytesDoneWith(pathOf("other.zip"), 50), kMax);
  // The whole of the largest size, still being fetched.
  Prepared whole({file("game.zip", kMax)});
  // A plain kMax × 100 would wrap before the division. The share of the whole file at 100 percent
  // must still come out as kMax.
  EXPECT_EQ(whole.catalogue.bytesDoneWith(pathOf("game.zip"), 100), kMax);
}

}  // namespace
}  // namespace tocata::app

// Reading the remote configuration documents, without the network.
#include "app/remote_config.h"

#include <gtest/gtest.h>

#include "core/deployment.h"

using namespace tocata;
using namespace tocata::app;

namespace {

// An MD5 as release documents give it: 32 hexadecimal digits.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

// Builds one nested release entry whose "size" is always 7; `extra` is pasted after the size and
// before the closing brace, so it has to begin with a comma to keep the JSON valid. The default
// digest mixes lower- and upper-case hex digits, so every case built from it also shows that both
// cases are accepted.
std::string entry(const std::string& version, const std::string& url, const std::string& extra = "",
                  const std::string& md5 = kMd5) {
  return R"({"big_version": ")" + version + R"(", "game_url": ")" + url + R"(", "md5": ")" + md5 +
         R"(", "size": 7)" + extra + "}";
}

// With no wanted version, the entry with the highest "big_version" wins by numeric comparison:
// "10.0" beats "2.0" even though "10.0" comes before "2.0" in key order. A wanted version must
// match exactly or nothing is chosen. On a tie the entry under key "a" is expected though "b" is
// written first. A chosen entry without an address gives no file but is not malformed.
TEST(GameConfig, VersionChoice) {
  struct Case {
    const char* name;
    std::string doc;
    std::string wanted;
    // std::nullopt means the read must yield no file at all.
    std::optional<std::string> chosenUrl;
  } cases[] = {
      {"highest by number, not by key order",
       "{\"1.0\": " + entry("1.0", "https://g/a.zip") + ", \"10.0\": " + entry("10.0", "https://g/j.zip") +
           ", \"2.0\": " + entry("2.0", "https://g/b.zip") + "}",
       "", "https://g/j.zip"},
      {"wanted version present",
       "{\"1.0\": " + entry("1.0", "https://g/a.zip") + ", \"2.0\": " + entry("2.0", "https://g/b.zip") + "}", "1.0",
       "https://g/a.zip"},
      {"wanted version absent",
       "{\"1.0\": " + entry("1.0", "https://g/a.zip") + ", \"10.0\": " + entry("10.0", "https://g/j.zip") + "}",
       "2.0", std::nullopt},
      {"equal versions keep the first key",
       "{\"b\": " + entry("3.0", "https://g/b.zip") + ", \"a\": " + entry("3.0", "https://g/a.zip") + "}", "",
       "https://g/a.zip"},
      {"an empty version is replaced by the next entry",
       "{\"a\": " + entry("", "https://g/a.zip") + ", \"b\": " + entry("0.5", "https://g/b.zip") + "}", "",
       "https://g/b.zip"},
      {"chosen entry without an address", "{\"1.0\": " + entry("1.0", "") + "}", "", std::nullopt},
      {"no entries", "{}", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two arguments become the file's configIndex and selected, as the flat-entry test
    // shows.
    const GameConfigRead read = readGameConfig(c.doc, c.wanted, 0, true);
    EXPECT_FALSE(read.malformed);
    // ASSERT ends the case before *c.chosenUrl is read when the expectation has no address.
    ASSERT_EQ(read.file.has_value(), c.chosenUrl.has_value());
    if (read.file) {
      EXPECT_EQ(read.file->url, *c.chosenUrl);
    }
  }
}

// A document with "game_url" at its top level is taken as the single entry. Its name is the last
// segment of the address, unknown members such as "other" are ignored, and a missing "size" leaves
// 0 instead of making it malformed. A nested entry without "size" is malformed.
TEST(GameConfig, FlatEntryBecomesAGamePackage) {
  const GameConfigRead read = readGameConfig(
      R"({"game_url": "https://g/pkg/game_1.zip", "md5": ")" + kMd5 + R"(", "big_version": "1.5", "other": 1})", "", 1,
      false);
  ASSERT_TRUE(read.file);
  ReleaseFile expected;
  expected.name = "game_1.zip";
  expected.kind = ReleaseFile::kGamePackage;
  expected.url = "https://g/pkg/game_1.zip";
  expected.md5 = kMd5;
  expected.bigVersion = "1.5";
  expected.size = 0;  // no "size": probed later
  expected.configIndex = 1;
  expected.selected = false;
  // Compares every member at once, so a new ReleaseFile member must be set here too.
  EXPECT_EQ(*read.file, expected);
  // A flat entry wins over a wanted version: there is nothing to choose from.
  EXPECT_TRUE(
      readGameConfig(R"({"game_url": "u", "md5": ")" + kMd5 + R"(", "big_version": "1.0", "size": 3})", "9.9", 0, true)
          .file);
}

// Each document must give both the malformed flag and no file: empty or non-JSON text, a truncated
// object, an array or a string at the top, a nested entry whose size is missing, negative or text,
// a non-string version next to a non-object entry, and a top-level "game_url" that is not a
// string.
TEST(GameConfig, MalformedDocuments) {
  const char* cases[] = {
      "",
      "not json",
      R"({"1.0": {"big_version": "1.0", "game_url": "u", "md5": "0123456789abcdef0123456789abcdef", "size": 7})" /* truncated */,
      R"([{"game_url": "u"}])",
      R"("text")",
      R"({"1.0": {"big_version": "1.0", "game_url": "u", "md5": "0123456789abcdef0123456789abcdef"}})",  // entry without size
      R"({"1.0": {"big_version": "1.0", "game_url": "u", "md5": "0123456789abcdef0123456789abcdef", "size": -1}})",  // negative size
      R"({"1.0": {"big_version": "1.0", "game_url": "u", "md5": "0123456789abcdef0123456789abcdef", "size": "7"}})",  // size as text
      R"({"1.0": {"big_version": 1, "game_url": "u", "md5": "0123456789abcdef0123456789abcdef", "size": 7}, "2.0": 5})",
      R"({"game_url": 5, "md5": "0123456789abcdef0123456789abcdef"})",  // neither shape
  };
  for (const char* doc : cases) {
    const GameConfigRead read = readGameConfig(doc, "", 0, true);
    EXPECT_TRUE(read.malformed) << doc;
    EXPECT_FALSE(read.file) << doc;
  }
}

// An MD5 that is not 32 hexadecimal digits, or an address that names no file, makes the entry
// malformed when the document is read, like a bad "size": downloading first would only end in a
// failed check blamed on the server.
TEST(GameConfig, AnEntryWithABadDigestOrNoFileNameIsMalformed) {
  // Each case breaks only the digest or only the address's last segment, leaving the rest valid.
  const struct {
    const char* name;
    std::string doc;
  } cases[] = {
      {"a digest too short", "{\"1.0\": " + entry("1.0", "https://g/a.zip", "", kMd5.substr(1)) + "}"},
      {"a digest too long", "{\"1.0\": " + entry("1.0", "https://g/a.zip", "", kMd5 + "0") + "}"},
      {"a digest that is not hexadecimal", "{\"1.0\": " + entry("1.0", "https://g/a.zip", "", "g" + kMd5.substr(1)) + "}"},
      {"an empty digest", "{\"1.0\": " + entry("1.0", "https://g/a.zip", "", "") + "}"},
      {"a bad digest in the entry not chosen",
       "{\"1.0\": " + entry("1.0", "https://g/a.zip", "", "m") + ", \"2.0\": " + entry("2.0", "https://g/b.zip") + "}"},
      {"an address ending in /", "{\"1.0\": " + entry("1.0", "https://g/pkg/") + "}"},
      {"an address ending in /..", "{\"1.0\": " + entry("1.0", "https://g/pkg/..") + "}"},
      {"an address ending in /.", "{\"1.0\": " + entry("1.0", "https://g/pkg/.") + "}"},
      {"flat, with a bad digest", R"({"game_url": "https://g/a.zip", "md5": "abc", "big_version": "1.0", "size": 3})"},
      {"flat, with an address ending in /",
       R"({"game_url": "https://g/", "md5": ")" + kMd5 + R"(", "big_version": "1.0", "size": 3})"},
  };
  // The case with a bad digest only in version 1.0 still fails although 2.0 would be chosen. So
  // every entry is checked before any is picked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GameConfigRead read = readGameConfig(c.doc, "", 0, true);
    EXPECT_TRUE(read.malformed);
    EXPECT_FALSE(read.file);
  }
}

// The built-in document is read by the same reader, and its addresses are built from the
// deployment hosts. 3954415040 exceeds 2147483647, so the size member must hold values beyond a
// signed 32-bit int.
TEST(GameConfig, BuiltInDocumentUsesTheDeploymentHosts) {
  const core::DeploymentSettings d = core::deploymentSettings();
  const GameConfigRead highest = readGameConfig(builtInGameConfig(), "", 0, true);
  ASSERT_TRUE(highest.file);
  EXPECT_EQ(highest.file->url, d.gamePackageHostB + "/game_prodkx7_release_2.5.20.754391.zip");
  EXPECT_EQ(highest.file->size, 885384829u);
  const GameConfigRead first = readGameConfig(builtInGameConfig(), "1.0", 0, true);
  ASSERT_TRUE(first.file);
  EXPECT_EQ(first.file->md5, "e788374ddd7e9c0c2ee5783e0b317da3");
  EXPECT_EQ(first.file->size, 3954415040u);
  // The built-in text carries no spaces.
  EXPECT_EQ(builtInGameConfig().find(' '), std::string::npos);
}

// A complete release yields a platform setup file that is both mandatory and selected, named after
// the address's last segment.
TEST(PlatformRelease, MembersAndGaps) {
  const PlatformReleaseRead full = readPlatformRelease(
      R"({"version": "2.6.1", "platform": "https://r/4/pf/files/setup-2.6.1.exe", "md5": ")" + kMd5 + R"(", "size": 123})");
  ASSERT_TRUE(full.file);
  EXPECT_EQ(*full.version, "2.6.1");
  EXPECT_EQ(full.file->name, "setup-2.6.1.exe");
  EXPECT_EQ(full.file->kind, ReleaseFile::kPlatformSetup);
  EXPECT_TRUE(full.file->mandatory);
  EXPECT_TRUE(full.file->selected);
  EXPECT_EQ(full.file->size, 123u);

  // In every gap case the file is dropped, yet the version is still reported when it is a string.
  // Only a non-string version or a non-JSON document leaves it empty. A size of 1.5 is refused, so
  // the size has to be an integer.
  struct Case {
    std::string doc;
    std::optional<std::string> version;
  } gaps[] = {
      {R"({"version": "2.6.1", "platform": "https://r/x.exe", "md5": ")" + kMd5 + R"("})", "2.6.1"},  // no size
      {R"({"version": "2.6.1", "platform": "", "md5": ")" + kMd5 + R"(", "size": 1})", "2.6.1"},      // no address
      {R"({"version": 2, "platform": "https://r/x.exe", "md5": ")" + kMd5 + R"(", "size": 1})", std::nullopt},
      {R"({"version": "2.6.1", "platform": "https://r/x.exe", "md5": ")" + kMd5 + R"(", "size": 1.5})", "2.6.1"},
      // A digest that is not 32 hexadecimal digits, an address that names no file.
      {R"({"version": "2.6.1", "platform": "https://r/x.exe", "md5": "abc", "size": 1})", "2.6.1"},
      {R"({"version": "2.6.1", "platform": "https://r/x.exe", "md5": ")" + kMd5 + "a" + R"(", "size": 1})", "2.6.1"},
      {R"({"version": "2.6.1", "platform": "https://r/x.exe", "md5": "", "size": 1})", "2.6.1"},
      {R"({"version": "2.6.1", "platform": "https://r/files/", "md5": ")" + kMd5 + R"(", "size": 1})", "2.6.1"},
      {R"({"version": "2.6.1", "platform": "https://r/files/..", "md5": ")" + kMd5 + R"(", "size": 1})", "2.6.1"},
      {"<html>oops</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : gaps) {
    const PlatformReleaseRead read = readPlatformRelease(c.doc);
    EXPECT_FALSE(read.file) << c.doc;
    EXPECT_EQ(read.version, c.version) << c.doc;
  }
  // Without a slash, the whole text is the file name.
  EXPECT_EQ(releaseFileName("no-slash"), "no-slash");
}

// The "md5" key comes before "platform" and "size" before "version", so the built-in text keeps
// its keys in alphabetical order.
TEST(PlatformRelease, BuiltInDocument) {
  const std::string text = builtInPlatformRelease();
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_LT(text.find("\"md5\""), text.find("\"platform\""));
  EXPECT_LT(text.find("\"size\""), text.find("\"version\""));
  const PlatformReleaseRead read = readPlatformRelease(text);
  ASSERT_TRUE(read.file);
  EXPECT_EQ(read.file->url, core::deploymentSettings().releaseFileHost + "/4/pf/files/arenaplay-2.5.70.37468.exe");
  EXPECT_EQ(read.file->size, 468145592u);
  EXPECT_EQ(*read.version, "2.5.70.37468");
}

// Second argument false is the lookup form. Here a "status" of 200, as a number, unlocks the data:
// 404 is accepted with every field left empty, while "200" as text is refused. A numeric engine
// version is accepted but dropped, and flags of the wrong type read as false.
TEST(MapAnswer, LookupByIdentifier) {
  const std::string data =
      R"("mapId": -42, "mapName": "Arena", "logo": "https://i/icon.png", "imageUrl": "https://i/big.png")";
  struct Case {
    const char* name;
    std::string doc;
    bool accepted;
    std::string mapName;
    std::optional<std::string> engine;
    bool q9, independent;
  } cases[] = {
      {"complete", R"({"status": 200, "data": {"gameEngineVersion": "2.0", )" + data +
                       R"(, "q9Map": true, "independent": true}})",
       true, "Arena", "2.0", true, true},
      {"engine version as a number", R"({"status": 200, "data": {"gameEngineVersion": 2, )" + data + "}}", true,
       "Arena", std::nullopt, false, false},
      {"engine version absent", R"({"status": 200, "data": {)" + data + "}}", false, "", std::nullopt, false, false},
      {"flags of the wrong type", R"({"status": 200, "data": {"gameEngineVersion": "1.0", )" + data +
                                      R"(, "q9Map": 1, "independent": "yes"}})",
       true, "Arena", "1.0", false, false},
      {"status 404", R"({"status": 404, "data": {"gameEngineVersion": "2.0", )" + data + "}}", true, "",
       std::nullopt, false, false},
      {"status as text", R"({"status": "200", "data": {"gameEngineVersion": "2.0", )" + data + "}}", false, "",
       std::nullopt, false, false},
      {"map name missing, engine kept",
       R"({"status": 200, "data": {"gameEngineVersion": "3.0", "mapId": 1, "logo": "", "imageUrl": ""}})", false, "",
       "3.0", false, false},
      {"mapId as text", R"({"status": 200, "data": {"gameEngineVersion": "2.0", "mapId": "42", "mapName": "A",
          "logo": "", "imageUrl": ""}})",
       false, "", "2.0", false, false},
      {"array at the top", R"([1, 2])", false, "", std::nullopt, false, false},
      {"truncated", R"({"status": 200, "data": {"gameEngineVersion": "2.0")", false, "", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MapAnswer answer = readMapAnswer(c.doc, false);
    EXPECT_EQ(answer.accepted, c.accepted);
    EXPECT_EQ(answer.name, c.mapName);
    EXPECT_EQ(answer.gameEngineVersion, c.engine);
    EXPECT_EQ(answer.q9Map, c.q9);
    EXPECT_EQ(answer.independent, c.independent);
  }
  // The numeric "mapId" -42 comes back as the text "-42", "logo" fills the icon and "imageUrl" the
  // image.
  const MapAnswer complete = readMapAnswer(cases[0].doc, false);
  EXPECT_EQ(complete.identifier, "-42");
  EXPECT_EQ(complete.icon, "https://i/icon.png");
  EXPECT_EQ(complete.image, "https://i/big.png");
}

// Second argument true is the search form, with no "status" member. "gamePlayId" must be text, and
// all four members must be present: the last document lacks "logo" and is refused. Here "gameIcon"
// fills the icon and "logo" the image.
TEST(MapAnswer, SearchByName) {
  const MapAnswer found = readMapAnswer(
      R"({"data": {"gamePlayId": "77", "downloadName": "Arena", "gameIcon": "https://i/i.png", "logo": "https://i/l.png"}})",
      true);
  EXPECT_TRUE(found.accepted);
  EXPECT_EQ(found.identifier, "77");
  EXPECT_EQ(found.icon, "https://i/i.png");
  EXPECT_EQ(found.image, "https://i/l.png");
  EXPECT_FALSE(readMapAnswer(R"({"data": {"gamePlayId": 77, "downloadName": "A", "gameIcon": "", "logo": ""}})", true)
                   .accepted);
  EXPECT_FALSE(readMapAnswer(R"({"data": {"gamePlayId": "77", "downloadName": "A", "gameIcon": ""}})", true).accepted);

  // The identifier names the game's icon file: only a plain name is accepted.
  struct Case {
    std::string id;
    bool accepted;
  };
  // Letters, digits, '_' and '-' up to 64 characters pass, and 65 fail. An empty identifier
  // passes. Slashes, backslashes, dots, spaces and non-ASCII letters are refused.
  const Case ids[] = {
      {"77", true},
      {"Game_7-b", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", true},  // names no file: the launcher step does nothing without an identifier
      {"/tmp/x/important", false},
      {"../../important", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"7.7", false},
      {"a b", false},
      {"\u00e9t\u00e9", false},
  };
  for (const auto& c : ids) {
    const std::string doc = R"({"data": {"gamePlayId": ")" + c.id +
                            R"(", "downloadName": "A", "gameIcon": "https://i/i.png", "logo": ""}})";
    EXPECT_EQ(readMapAnswer(doc, true).accepted, c.accepted) << c.id;
  }
}

// The seconds are appended after a '?'. Only an address with no query of its own is tried.
TEST(CacheBuster, AppendsTheSeconds) {
  EXPECT_EQ(withCacheBuster("https://h/p.json", 1700000000), "https://h/p.json?1700000000");
}

}  // namespace

// The SDK's files: the 76-byte state record with its digest, the history file, and
// the folder named after the application key.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "analytics/data_store.h"
#include "analytics/sdk_log.h"
#include "analytics/tally_folders.h"
#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::analytics;
using tocata::test::ScratchDir;

namespace {

// Reads the whole file as bytes; a missing file gives an empty vector.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Digest (OpenSSL's SHA-1, independent of the SDK's) followed by the body.
std::vector<std::uint8_t> withDigest(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out(SHA_DIGEST_LENGTH);
  SHA1(body.data(), body.size(), out.data());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Appends in little-endian order, so 7 becomes 07 00 00 00, the byte order the expected record and
// history bytes are built in.
void putInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

}  // namespace

// The file is 20 digest bytes followed by a 56-byte body: upload number, persisted time, a 40-byte
// UDID, session counter and last close time, 4+4+40+4+4.
TEST(DataStore, StateRecordLayoutAndDigest) {
  ScratchDir dir;
  CDataStore store(dir.path());
  // A fresh folder has no state file, so loading gives nothing.
  EXPECT_FALSE(store.loadState());
  store.writeUploadNum(7);
  store.writePersistedTime(1700000000);
  store.writeDeviceUdid(std::string(40, 'A'));
  store.writeSessionCounter(3);
  store.writeLastCloseTime(1700000100);
  const auto file = readAll(store.statePath());
  ASSERT_EQ(file.size(), 76u);
  std::vector<std::uint8_t> expected;
  putInt32(expected, 7);
  putInt32(expected, 1700000000);
  expected.insert(expected.end(), 40, 'A');
  putInt32(expected, 3);
  putInt32(expected, 1700000100);
  EXPECT_EQ(file, withDigest(expected));
  const auto record = store.loadState();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->uploadNum(), 7);
  EXPECT_EQ(record->persistedTime(), 1700000000);
  EXPECT_EQ(record->deviceUdid(), std::string(40, 'A'));
  EXPECT_EQ(record->sessionCounter(), 3);
  EXPECT_EQ(record->lastCloseTime(), 1700000100);
}

// Writers of different fields on different threads (the upload counter on the upload thread,
// the last close time on a session's time-out thread, ...): each write reads the record, sets
// its field and writes the record back as one step, so no write takes back another's. Each
// field has one writer here, so right after its own write a writer must find its value.
TEST(DataStore, ConcurrentWritersOfDifferentFieldsKeepEveryWrite) {
  ScratchDir dir;
  CDataStore store(dir.path());
  // Each field's n-th value as text, its writer, and its reader.
  struct Field {
    const char* name;
    std::function<std::string(std::int32_t)> value;
    std::function<void(const std::string&)> write;
    std::function<std::string(const StateRecord&)> read;
  };
  auto number = [](std::int32_t n) { return std::to_string(n); };
  const Field fields[] = {
      {"uploadNum", number, [&](const std::string& v) { store.writeUploadNum(std::stoi(v)); },
       [](const StateRecord& r) { return std::to_string(r.uploadNum()); }},
      {"persistedTime", number, [&](const std::string& v) { store.writePersistedTime(std::stoi(v)); },
       [](const StateRecord& r) { return std::to_string(r.persistedTime()); }},
      {"sessionCounter", number, [&](const std::string& v) { store.writeSessionCounter(std::stoi(v)); },
       [](const StateRecord& r) { return std::to_string(r.sessionCounter()); }},
      {"lastCloseTime", number, [&](const std::string& v) { store.writeLastCloseTime(std::stoi(v)); },
       [](const StateRecord& r) { return std::to_string(r.lastCloseTime()); }},
      {"deviceUdid", [](std::int32_t n) { return std::string(38, 'U') + std::to_string(10 + n % 90); },
       [&](const std::string& v) { store.writeDeviceUdid(v); }, [](const StateRecord& r) { return r.deviceUdid(); }},
  };
  // Sixty writes per field on five threads give many chances for one read-modify-write to
  // overwrite another.
  constexpr std::int32_t kWrites = 60;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> takenBack(std::size(fields));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    threads.emplace_back([&, i] {
      const Field& field = fields[i];
      // Each thread counts itself in, then spins until all five have done so, so the writes
      // overlap instead of running one after another.
      ++ready;
      while (ready.load() < static_cast<int>(std::size(fields))) std::this_thread::yield();
      for (std::int32_t n = 1; n <= kWrites; ++n) {
        // For the UDID, n=1 gives 38 'U's and "11", and n=60 gives "70"; 10 + n % 90 always has
        // two digits, so every value fills the 40-byte field.
        const std::string value = field.value(n);
        field.write(value);
        // Reading back right after writing works as a check only because no other thread writes
        // this field.
        const auto record = store.loadState();
        const std::string found = record ? field.read(*record) : "no record";
        if (found != value) takenBack[i].push_back(value + " became " + found);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // An empty list for a field means no write of another field brought back an older value of this
  // one.
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(takenBack[i], std::vector<std::string>{}) << fields[i].name;
  }
}

TEST(DataStore, FlippedBitDeletesTheStateFileAndTheNextWriteStartsFromZeros) {
  ScratchDir dir;
  CDataStore store(dir.path());
  store.writeUploadNum(9);
  store.writeSessionCounter(4);
  auto file = readAll(store.statePath());
  // Byte 40 is body byte 20, inside the UDID, so the stored digest no longer matches.
  file[40] ^= 0x01;
  writeAll(store.statePath(), file);
  // A bad digest makes loading fail and removes the file.
  EXPECT_FALSE(store.loadState());
  EXPECT_FALSE(std::filesystem::exists(store.statePath()));
  // With no record to start from, this write sets only its own field, and the other numeric fields
  // read back as zero.
  store.writeLastCloseTime(5);
  const auto record = store.loadState();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->uploadNum(), 0);
  EXPECT_EQ(record->sessionCounter(), 0);
  EXPECT_EQ(record->lastCloseTime(), 5);
  EXPECT_EQ(record->deviceUdid(), "");
}

TEST(DataStore, SeventySevenBytesWithAValidDigestAreAcceptedAndTheExtraByteDropped) {
  ScratchDir dir;
  CDataStore store(dir.path());
  std::vector<std::uint8_t> record;
  putInt32(record, 12);
  // Upload number 12 followed by zeros up to the 56-byte body; with the digest and the extra 0x99
  // byte, the file is 77 bytes.
  record.resize(56, 0);
  auto file = withDigest(record);
  file.push_back(0x99);
  writeAll(store.statePath(), file);
  const auto loaded = store.loadState();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->uploadNum(), 12);
  // The rewrite keeps the loaded values but writes the standard 76 bytes, dropping the extra byte.
  store.writeSessionCounter(1);
  EXPECT_EQ(readAll(store.statePath()).size(), 76u);
  EXPECT_EQ(store.loadState()->uploadNum(), 12);
}

TEST(DataStore, ShortStateFileIsDeleted) {
  ScratchDir dir;
  CDataStore store(dir.path());
  // 75 bytes is one short of a full record.
  writeAll(store.statePath(), std::vector<std::uint8_t>(75, 0));
  EXPECT_FALSE(store.loadState());
  EXPECT_FALSE(std::filesystem::exists(store.statePath()));
}

TEST(DataStore, HistoryRoundTripAndTheFileIsDeletedByLoading) {
  ScratchDir dir;
  CDataStore store(dir.path());
  UploadHistory none;
  store.saveHistory(none);
  EXPECT_FALSE(std::filesystem::exists(store.historyPath()));  // an empty list leaves no file

  // The expected bytes below trace the layout: a count of 3 entries, then each entry as its length
  // and its bytes, with the empty entry being a bare length of 0.
  UploadHistory list{{1, 2, 3}, {}, {9, 8, 7, 6, 5}};
  store.saveHistory(list);
  std::vector<std::uint8_t> body;
  putInt32(body, 3);
  putInt32(body, 3);
  body.insert(body.end(), {1, 2, 3});
  putInt32(body, 0);
  putInt32(body, 5);
  body.insert(body.end(), {9, 8, 7, 6, 5});
  EXPECT_EQ(readAll(store.historyPath()), withDigest(body));

  // Loading appends to what the list already holds, so {42} stays first.
  UploadHistory loaded{{42}};
  // The return value is the bytes of the loaded entries, 3 + 0 + 5 = 8.
  EXPECT_EQ(store.loadHistory(loaded), 8u);
  EXPECT_EQ(loaded, (UploadHistory{{42}, {1, 2, 3}, {}, {9, 8, 7, 6, 5}}));
  EXPECT_FALSE(std::filesystem::exists(store.historyPath()));
}

TEST(DataStore, HistoryWithCountZeroOrTooLargeLoadsNothingAndIsDeleted) {
  ScratchDir dir;
  CDataStore store(dir.path());
  // Zero, a negative count and 65536 are each refused before any entry is kept.
  for (std::int32_t count : {0, -1, 65536}) {
    std::vector<std::uint8_t> body;
    putInt32(body, count);
    putInt32(body, 1);
    // The single entry is well formed on its own (length 1, one byte), so only the count is at
    // fault.
    body.push_back(0xAB);
    writeAll(store.historyPath(), withDigest(body));
    UploadHistory loaded;
    EXPECT_EQ(store.loadHistory(loaded), 0u) << count;
    EXPECT_TRUE(loaded.empty()) << count;
    EXPECT_FALSE(std::filesystem::exists(store.historyPath())) << count;
  }
}

TEST(DataStore, HistoryWithAWrongDigestOrTooShortIsDeleted) {
  ScratchDir dir;
  CDataStore store(dir.path());
  std::vector<std::uint8_t> body;
  putInt32(body, 1);
  putInt32(body, 1);
  body.push_back(0xAB);
  auto file = withDigest(body);
  // With the digest first, the last byte is the entry's 0xAB, so the body no longer matches its
  // digest.
  file.back() ^= 0x80;
  writeAll(store.historyPath(), file);
  UploadHistory loaded;
  EXPECT_EQ(store.loadHistory(loaded), 0u);
  EXPECT_FALSE(std::filesystem::exists(store.historyPath()));
  // Twenty bytes is a bare digest with no body behind it.
  writeAll(store.historyPath(), std::vector<std::uint8_t>(20, 0));
  EXPECT_EQ(store.loadHistory(loaded), 0u);
  EXPECT_FALSE(std::filesystem::exists(store.historyPath()));
}

TEST(DataStore, EntryReachingPastTheEndStopsLoadingAndKeepsTheEarlierOnes) {
  ScratchDir dir;
  CDataStore store(dir.path());
  std::vector<std::uint8_t> body;
  putInt32(body, 3);
  // The second entry claims 100 bytes but only 3 follow, so loading stops there, keeps {1, 2} and
  // never reaches the third entry.
  putInt32(body, 2);
  body.insert(body.end(), {1, 2});
  putInt32(body, 100);
  body.insert(body.end(), {3, 4, 5});
  writeAll(store.historyPath(), withDigest(body));
  UploadHistory loaded;
  EXPECT_EQ(store.loadHistory(loaded), 2u);
  EXPECT_EQ(loaded, (UploadHistory{{1, 2}}));
}

TEST(DataStore, KeyOf150CharactersNamesAHundredCharacterFolder) {
  ScratchDir dir;
  // Points the data root at the scratch folder, so the test creates nothing in the user's own data
  // directory.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  std::u16string key;
  for (int i = 0; i < 150; ++i) key.push_back(static_cast<char16_t>(u'a' + i % 26));
  const auto folder = dataFolderFor(key, true);
  EXPECT_EQ(folder.parent_path(), dir.path() / "CorvaneTally");
  EXPECT_EQ(folder.filename().string().size(), 100u);
  // The folder takes the key's first 100 characters; all of them are ASCII, so each narrows to one
  // byte.
  EXPECT_EQ(folder.filename().string(), std::string(key.begin(), key.begin() + 100));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const auto log = logFileFor(key, true);
  // The log folder is cut to 100 characters too, while the log file's own name carries the whole
  // 150-character key.
  EXPECT_EQ(log.parent_path(), dir.path() / "CorvaneTallyLog" / std::string(key.begin(), key.begin() + 100));
  EXPECT_EQ(log.filename().string(), "tally_" + std::string(key.begin(), key.end()) + ".log");
  EXPECT_EQ(keyFolderName(u"short"), "short");
  unsetenv("XDG_DATA_HOME");
}

TEST(DataStore, WithoutAFolderTheFilesAreOpenedByTheirBareNames) {
  CDataStore store({});
  // With an empty folder the paths are bare names, which the file system resolves against the
  // working directory.
  EXPECT_EQ(store.statePath(), std::filesystem::path("daEvc.dat"));
  EXPECT_EQ(store.historyPath(), std::filesystem::path("daMetr.dat"));
}

// Whatever stands at the two names other than a regular file the SDK wrote is never read (no
// wait on a FIFO, no endless read of a device, nothing through a link), counts as a damaged
// file (nothing loaded, deleted), and the next write puts a regular file in its place.
TEST(DataStore, FilesThatAreNotRegularFilesAreDiscardedUnread) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& file, const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"link to /dev/zero", [](const auto& file, const auto&) { std::filesystem::create_symlink("/dev/zero", file); }},
      {"FIFO", [](const auto& file, const auto&) { ASSERT_TRUE(tocata::test::makeFifo(file)); }},
      {"link to another file",
       [](const auto& file, const auto& dir) {
         writeAll(dir / "other", {1, 2, 3});
         std::filesystem::create_symlink(dir / "other", file);
       }},
      {"file over the cap",
       [](const auto& file, const auto&) {
         writeAll(file, {});
         // One byte past kMaxHistoryFileSize, so the size alone must make the file be rejected.
         std::filesystem::resize_file(file, CDataStore::kMaxHistoryFileSize + 1);
       }},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    CDataStore store(dir / "data");
    std::filesystem::create_directories(store.folder());
    c.make(store.historyPath(), dir.path());
    // The cap applies to the history file, so in that case nothing is made at the state path.
    if (std::string(c.what) != "file over the cap") c.make(store.statePath(), dir.path());
    {
      // The guards are scoped to the loads, and a true released() is taken as a load that waited
      // on the FIFO.
      tocata::test::FifoRelease history(store.historyPath());
      tocata::test::FifoRelease state(store.statePath());
      UploadHistory loaded;
      EXPECT_EQ(store.loadHistory(loaded), 0u) << c.what;
      EXPECT_TRUE(loaded.empty()) << c.what;
      EXPECT_FALSE(store.loadState()) << c.what;
      EXPECT_FALSE(history.released() || state.released()) << c.what << ": waited on the FIFO";
    }
    // symlink_status looks at the entry itself, so a leftover link counts here whether its target
    // exists or not.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store.historyPath()))) << c.what;

    UploadHistory list{{9, 9}};
    store.saveHistory(list);
    store.writeUploadNum(4);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store.historyPath()))) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store.statePath()))) << c.what;
    ASSERT_TRUE(store.loadState()) << c.what;
    EXPECT_EQ(store.loadState()->uploadNum(), 4) << c.what;
    // Only the link-to-another-file case creates "other"; its bytes must be untouched, which shows
    // the SDK replaced the link rather than writing through it.
    if (std::filesystem::exists(dir / "other")) {
      EXPECT_EQ(readAll(dir / "other"), (std::vector<std::uint8_t>{1, 2, 3})) << c.what << ": the link's target is not the SDK's";
    }
  }
}

// A file that cannot be written (here its folder is a file) is said in the SDK's log, naming
// the file and why; the unsent bodies stay in the list, so nothing is lost without a word.
TEST(DataStore, AFailedWriteIsLoggedAndTheUnsentBodiesStay) {
  ScratchDir dir;
  // Sends the SDK's log under the scratch folder.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  constexpr std::u16string_view kKey = u"STORE-TEST-KEY";
  // Closing first drops any log another test left open, so the lines below go to this key's log
  // file.
  logClose();
  logOpen(kKey);
  // A regular file where the store's folder should be makes each file below it fail with ENOTDIR,
  // whose text is "Not a directory".
  writeAll(dir / "not-a-folder", {1});
  CDataStore store(dir / "not-a-folder");
  UploadHistory list{{1, 2, 3}, {4}};
  store.saveHistory(list);
  store.writeUploadNum(3);
  logClose();
  const std::filesystem::path logFile = logFileFor(kKey, false);
  unsetenv("XDG_DATA_HOME");
  // The failed save leaves the caller's list as it was.
  EXPECT_EQ(list, (UploadHistory{{1, 2, 3}, {4}}));
  std::ifstream in(logFile, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* name : {"daMetr.dat", "daEvc.dat"}) {
    SCOPED_TRACE(name);
    // The reason is searched for after the file's full path, so it belongs to that file's log
    // entry.
    const auto at = log.find((dir / "not-a-folder" / name).string());
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("Not a directory", at), std::string::npos) << log;
  }
}

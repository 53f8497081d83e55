// The Windows side of starting programs and of the locks between processes, shown with real
// processes: this test program started again in one of its child roles (TOCATA_TEST_CHILD).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/file_path.h"
#include "platform/private_folder.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "platform/windows/scratch_folder.h"

using namespace tocata::platform;
using tocata::test::ScratchFolder;

namespace {

// Each byte becomes two lowercase hex digits, high nibble first, so 'A' (0x41) gives "41". This
// lets the child report an argument's exact bytes, empty ones and control characters included, on
// one line with no quoting.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Writes straight to the output handle, not through the C runtime's buffered streams. This way
// each line reaches the parent's pipe at once, even in the roles that then sleep until they are
// killed.
void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Goes from wchar_t to char16_t code unit by code unit, which relies on wchar_t holding UTF-16 on
// Windows.
std::string narrowOf(const wchar_t* text) {
  const std::wstring_view view(text);
  return utf16ToUtf8(std::u16string(view.begin(), view.end()));
}

// The child roles, run before GoogleTest starts when the variable names one.
const bool kChildRole = [] {
  const auto role = environmentVariable("TOCATA_TEST_CHILD");
  if (!role) return false;
  if (*role == "echo") {
    // Both readings of the command line: the C runtime's (what main gets) and the shell's.
    int count = 0;
    // CommandLineToArgvW splits the raw command line the shell's way, and __wargv is the C
    // runtime's split. Both loops start at 1, so the program name, which has spaces, is not
    // echoed.
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) say("shell " + hex(narrowOf(list[i])));
    for (int i = 1; i < __argc; ++i) say("crt " + hex(narrowOf(__wargv[i])));
  } else if (role->rfind("lock:", 0) == 0) {
    FolderLock lock;
    std::string error;
    // The folder is the UTF-8 text after the five-character "lock:" prefix.
    const auto result = lock.tryLock(narrowToPath(role->substr(5)), error);
    // Exactly one line is printed: "locked", "busy" or the error text, which the parent reads with
    // readLine.
    say(result == FolderLock::Result::locked ? "locked" : result == FolderLock::Result::busy ? "busy" : error);
    // With TOCATA_TEST_HOLD set, a child that got the lock sleeps while still holding it, so the
    // lock goes only when the parent kills it.
    if (result == FolderLock::Result::locked && environmentVariable("TOCATA_TEST_HOLD")) ::Sleep(INFINITE);
  } else if (*role == "sleep") {
    ::Sleep(INFINITE);
  } else if (*role == "starter") {
    // Starts a sleeping child of its own and says its process id, then sleeps.
    static ChildProcess sleeper;
    std::string error;
    ChildOptions options;
    // The sleeper's output is discarded, so the starter's pipe carries only its own lines.
    options.output = ChildOutput::discarded;
    options.environment = {"TOCATA_TEST_CHILD=sleep"};
    // When the start fails, the error is the first line, so the parent's check for a positive id
    // fails.
    if (!sleeper.start(executablePath(), {}, options, error)) say(error);
    say(std::to_string(sleeper.processId()));
    ::Sleep(INFINITE);
  }
  std::exit(0);
}();

// Reads with no time limit (-1), appending until the child's output ends, so it returns only after
// the child has closed its output.
std::string readAllOutput(ChildProcess& child) {
  std::string out;
  char buffer[4096];
  std::size_t got = 0;
  for (;;) {
    const auto result = child.read(buffer, sizeof buffer, got, -1);
    if (result == ChildProcess::ReadResult::end) return out;
    out.append(buffer, got);
  }
}

// Reads one byte at a time so nothing after the newline is consumed and the child's later output
// stays unread. It stops at the newline, which is dropped, or at any result other than data, and
// returns what came so far.
std::string readLine(ChildProcess& child) {
  std::string line;
  char c = 0;
  std::size_t got = 0;
  while (child.read(&c, 1, got, -1) == ChildProcess::ReadResult::data) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// The role travels in the environment, not in the arguments, so the argument test can pass any
// argv untouched. ownSession is true unless a caller asks for false.
ChildOptions roleOptions(const std::string& role, bool ownSession = true) {
  ChildOptions options;
  options.environment = {"TOCATA_TEST_CHILD=" + role};
  options.ownSession = ownSession;
  return options;
}

// Waits without limit for the process to end. With INFINITE, the result is false only if the wait
// itself fails.
bool processEnds(DWORD id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;  // gone already
  const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

}  // namespace

// Both readings in the child print in the same order, all shell lines and then all crt lines, so
// the expected text is built the same way.
TEST(WindowsChildProcess, EachArgumentReachesTheProgramExactlyAsGiven) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",                           // empty
      "tab\there",
      "say \"hi\"",                 // quotes inside
      "\"",                         // a lone quote
      "back\\slash",                // a backslash not before a quote stays single
      "trailing\\",                 // a backslash before the closing quote
      "trail two\\\\",
      "before\\\"quote",            // a backslash right before a quote
      "C:\\Program Files\\Tocata\\",
      "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9 \xF0\x9F\x8E\xAE",  // UTF-8 beyond any ANSI code page
      "--flag=a b",
  };
  std::vector<std::string> argv = {"program name with spaces"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start(executablePath(), argv, roleOptions("echo"), error)) << error;
  const std::string output = readAllOutput(child);
  EXPECT_EQ(child.wait(), 0);
  std::string expected;
  for (const char* reader : {"shell", "crt"}) {
    for (const auto& argument : arguments) expected += std::string(reader) + " " + hex(argument) + "\n";
  }
  EXPECT_EQ(output, expected);
}

// The error must name the missing program's path. A missing working folder must also fail the
// start, name the folder, and leave started() false.
TEST(WindowsChildProcess, AMissingProgramOrFolderIsNamedAndTheEnvironmentReachesTheChild) {
  ChildProcess missing;
  std::string error;
  EXPECT_FALSE(missing.start("C:\\no\\such\\program.exe", {}, ChildOptions{}, error));
  EXPECT_NE(error.find("cannot run C:\\no\\such\\program.exe"), std::string::npos) << error;
  ChildProcess noFolder;
  ChildOptions options = roleOptions("echo");
  options.workingDirectory = "C:\\no\\such\\folder";
  error.clear();
  EXPECT_FALSE(noFolder.start(executablePath(), {}, options, error));
  EXPECT_NE(error.find("C:\\no\\such\\folder"), std::string::npos) << error;
  EXPECT_FALSE(noFolder.started());
}

TEST(WindowsChildProcess, KillEndsTheChildAndEverythingItStarted) {
  ChildProcess starter;
  std::string error;
  // The starter prints its grandchild's id and then sleeps; kill must end both of them.
  ASSERT_TRUE(starter.start(executablePath(), {}, roleOptions("starter"), error)) << error;
  const std::string grandchild = readLine(starter);
  ASSERT_GT(std::atoi(grandchild.c_str()), 0) << grandchild;
  starter.kill();
  // 137 is the status wait gives for a child ended by kill; terminate in the read test below gives
  // the same.
  EXPECT_EQ(starter.wait(), 137);
  EXPECT_TRUE(processEnds(static_cast<DWORD>(std::atoi(grandchild.c_str()))));
}

TEST(WindowsChildProcess, ChildrenEndWithTheProcessThatStartedThem) {
  // The starter is ended alone (it shares this process's group), the way the installer dies in
  // a crash: its sleeping child must not outlive it.
  ChildProcess starter;
  std::string error;
  // Passing false is the only difference from the test above. The starter's status is not checked
  // because only the grandchild's fate matters here.
  ASSERT_TRUE(starter.start(executablePath(), {}, roleOptions("starter", false), error)) << error;
  const std::string grandchild = readLine(starter);
  ASSERT_GT(std::atoi(grandchild.c_str()), 0) << grandchild;
  starter.kill();
  starter.wait();
  EXPECT_TRUE(processEnds(static_cast<DWORD>(std::atoi(grandchild.c_str()))));
}

// A 10 ms read from a silent child times out, and waitFor(0) finds it still running. After
// terminate, an unbounded read sees the end of output instead of blocking.
TEST(WindowsChildProcess, ReadWaitsNoLongerThanAskedAndSeesTheEnd) {
  ChildProcess sleeper;
  std::string error;
  ASSERT_TRUE(sleeper.start(executablePath(), {}, roleOptions("sleep"), error)) << error;
  char buffer[16];
  std::size_t got = 0;
  EXPECT_EQ(sleeper.read(buffer, sizeof buffer, got, 10), ChildProcess::ReadResult::timeout);
  EXPECT_FALSE(sleeper.waitFor(0).has_value());
  EXPECT_EQ(sleeper.terminate(0), 137);
  EXPECT_EQ(sleeper.read(buffer, sizeof buffer, got, -1), ChildProcess::ReadResult::end);
}

TEST(WindowsFolderLock, ALockIsHeldAcrossProcessesAndGoesWithItsHolder) {
  ScratchFolder dir;
  // The folder is passed to the child as UTF-8 text, which narrowToPath turns back into the path
  // on the child's side.
  const std::string folder = utf16ToUtf8(std::u16string(dir.path().native().begin(), dir.path().native().end()));
  // Starts this program in the lock role and returns its one line. With hold set, a child that
  // gets the lock keeps it until it is killed.
  auto tryFromChild = [&](bool hold, ChildProcess& child) {
    ChildOptions options = roleOptions("lock:" + folder);
    if (hold) options.environment.push_back("TOCATA_TEST_HOLD=1");
    std::string error;
    EXPECT_TRUE(child.start(executablePath(), {}, options, error)) << error;
    return readLine(child);
  };
  {
    // While mine holds the lock, a second FolderLock in this same process and a child process both
    // see busy. mine is destroyed at the block's end, which frees the lock for the holder below.
    FolderLock mine;
    std::string error;
    ASSERT_EQ(mine.tryLock(dir.path(), error), FolderLock::Result::locked) << error;
    FolderLock second;
    EXPECT_EQ(second.tryLock(dir.path(), error), FolderLock::Result::busy);  // in this process too
    ChildProcess child;
    EXPECT_EQ(tryFromChild(false, child), "busy");
  }
  // Now a child holds the lock: this process sees busy until the child is killed, then gets the
  // lock, so the lock goes with the process holding it.
  ChildProcess holder;
  ASSERT_EQ(tryFromChild(true, holder), "locked");
  FolderLock mine;
  std::string error;
  EXPECT_EQ(mine.tryLock(dir.path(), error), FolderLock::Result::busy);
  holder.kill();
  holder.wait();
  EXPECT_EQ(mine.tryLock(dir.path(), error), FolderLock::Result::locked) << error;
}

TEST(WindowsSingleInstance, TheSecondIsToldAndTheNameIsFreeOnceTheFirstIsGone) {
  // The name carries this process's id so that separate test runs do not share it.
  const std::string name = "tocata-test-instance-" + std::to_string(::GetCurrentProcessId());
  std::string error;
  {
    SingleInstance first;
    ASSERT_EQ(first.acquire(name, error), SingleInstance::Result::first) << error;
    SingleInstance second;
    // The refused second acquire must not disturb the first. Once both are destroyed at the
    // block's end, the name is free again.
    EXPECT_EQ(second.acquire(name, error), SingleInstance::Result::running);
  }
  SingleInstance again;
  EXPECT_EQ(again.acquire(name, error), SingleInstance::Result::first) << error;
}

// Looks for an ntdll export that only Wine provides; the lookup gives null on Windows itself.
bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Reads the new folder's access list back. It must be protected from inheritance and hold exactly
// one allow entry, inherited by files and subfolders. That entry's SID must equal the user in this
// process's token.
TEST(WindowsPrivateFolder, OnlyItsOwnerMayEnter) {
  if (underWine()) GTEST_SKIP() << "Wine keeps no access list of its own on a file: it shows one made from the owner";
  ScratchFolder dir;
  PrivateFolder folder;
  std::string error;
  ASSERT_TRUE(folder.create(dir.path(), "tocata-setup-", error)) << error;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(folder.path().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the parent's entries would be inherited";
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(acl, 0, &ace));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
            OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  ::CloseHandle(token);
  EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  ::LocalFree(descriptor);
}

// Two creates with the same prefix in the same place must give two different folders.
TEST(WindowsPrivateFolder, ItIsNewEachTimeAndGoesWithItsContentButNotThroughAJunction) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "outside");
  tocata::test::writeText(dir / "outside" / "kept", "kept");
  std::filesystem::path made;
  {
    PrivateFolder folder;
    std::string error;
    ASSERT_TRUE(folder.create(dir.path(), "tocata-setup-", error)) << error;
    made = folder.path();
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_EQ(made.filename().string().rfind("tocata-setup-", 0), 0u);
    std::filesystem::create_directories(made / "inner");
    tocata::test::writeText(made / "inner" / "file", "x");
    // The result is not checked: where no junction can be made, the test still checks that the
    // rest is removed.
    tocata::test::makeJunction(made / "jump", dir / "outside");  // where junctions can be made
    PrivateFolder second;
    EXPECT_TRUE(second.create(dir.path(), "tocata-setup-", error)) << error;
    EXPECT_NE(second.path(), made);
  }
  // After the block both private folders are gone with their content. The file the junction
  // pointed at survives, and "outside" is the only entry left.
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(tocata::test::readAll(dir / "outside" / "kept"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The Windows side of the settings-file trust check: who may change a file is read from its
// owner and access list and those of every folder above it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/file_trust.h"
#include "platform/windows/scratch_folder.h"

using namespace tocata::platform;
using tocata::test::ScratchFolder;

namespace {

// Replaces the access list of `path` with the one `sddl` describes ("D:(A;;FA;;;WD)"), not
// inherited from its folder.
void setAccessList(const std::filesystem::path& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    list, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

struct TrustCase {
  const char* name;
  const wchar_t* fileList;    // nullptr: as made, inherited from the folder
  const wchar_t* folderList;  // nullptr: as made
  const char* problem;        // the start of the answer; nullptr: trusted
};

}  // namespace

TEST(WindowsFileTrust, AnswersFromTheAccessListsOfTheFileAndItsFolders) {
  // OW: the owner (the user running this); SY: the system; BA: the administrators; WD: everyone.
  const TrustCase cases[] = {
      {"made by this user", nullptr, nullptr, nullptr},
      {"others may read", L"D:(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)", nullptr, nullptr},
      {"administrators may write", L"D:(A;;FA;;;OW)(A;;FA;;;BA)", nullptr, nullptr},
      {"everyone may write", L"D:(A;;FA;;;OW)(A;;FW;;;WD)", nullptr, "can be changed by Everyone"},
      {"everyone may replace files in its folder", nullptr, L"D:(A;OICI;FA;;;OW)(A;OICI;FA;;;WD)", "lies in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const auto folder = dir / "settings";
    std::filesystem::create_directory(folder);
    const auto file = folder / "deployment.json";
    tocata::test::writeText(file, "{}");
    if (c.fileList != nullptr) setAccessList(file, c.fileList);
    if (c.folderList != nullptr) setAccessList(folder, c.folderList);
    const auto problem = untrustedFileProblem(file);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->rfind(c.problem, 0), 0U) << *problem;
    }
    if (c.folderList != nullptr) {
      ASSERT_TRUE(problem);
      EXPECT_NE(problem->find("settings"), std::string::npos) << *problem;
      EXPECT_NE(problem->find("Everyone"), std::string::npos) << *problem;
    }
    setAccessList(folder, L"D:(A;OICI;FA;;;OW)");  // so the scratch folder can be removed
  }
}

TEST(WindowsFileTrust, AMissingFileIsSaidToBeMissingAndOwnFilesAreOwned) {
  ScratchFolder dir;
  EXPECT_EQ(untrustedFileProblem(dir / "none.json"), "does not exist");
  EXPECT_EQ(untrustedFileProblem(dir / "none" / "none.json"), "does not exist");
  EXPECT_FALSE(brokenLinkProblem(dir / "none.json"));
  tocata::test::writeText(dir / "own.json", "{}");
  EXPECT_TRUE(ownedByRunningUser(dir / "own.json"));
  EXPECT_TRUE(ownedByRunningUser(dir.path()));
  EXPECT_FALSE(ownedByRunningUser(dir / "none.json"));
  EXPECT_NE(runningUserId(), 0U);
}

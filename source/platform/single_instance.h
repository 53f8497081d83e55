#pragma once
// One running copy per user: a lock file in the user's runtime folder ($XDG_RUNTIME_DIR, private
// to the user and emptied at logout), or in ~/.cache when there is none. The lock is flock on
// the file, so it goes with the process however that ends, and a stale file blocks nobody.
#include <filesystem>
#include <string>

namespace tocata::platform {

class SingleInstance {
 public:
  enum class Result { first, running, failed };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock named `name` (a file name). `running` when another process holds it;
  // `failed`, with the reason in `error`, when no lock file can be made (the caller goes on
  // unguarded then).
  Result acquire(const std::string& name, std::string& error);
  // Where the lock named `name` lives for this user.
  static std::filesystem::path lockPath(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace tocata::platform

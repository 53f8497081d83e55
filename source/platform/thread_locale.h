#pragma once
// A UTF-8 character set for the calling thread only, for libraries that convert names to the
// locale's character set (libarchive) where the installer wants UTF-8 names on disk.
namespace tocata::platform {

// Switches the calling thread to a UTF-8 character-type locale (C.UTF-8) for its lifetime when
// the thread's locale is not UTF-8 already; restores the previous one on destruction. Other
// threads are not affected.
class ScopedUtf8ThreadLocale {
 public:
  ScopedUtf8ThreadLocale();
  ~ScopedUtf8ThreadLocale();
  ScopedUtf8ThreadLocale(const ScopedUtf8ThreadLocale&) = delete;
  ScopedUtf8ThreadLocale& operator=(const ScopedUtf8ThreadLocale&) = delete;

 private:
  void* previous_ = nullptr;  // locale_t
  void* own_ = nullptr;       // locale_t
};

}  // namespace tocata::platform

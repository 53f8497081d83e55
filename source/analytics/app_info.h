#pragma once
// The application and device description: the texts given to AppLaunch,
// the first-run time, the device identity, the version text, the hashed key, the upload counter
// and the header record that opens every session block of a payload.
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/data_store.h"
#include "analytics/record_writer.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAppInfo {
 public:
  // Launch, step 2: the stored upload number (when greater than 0), first-run time and device
  // identity (when its first byte is not zero).
  void loadState(const std::optional<StateRecord>& record);

  // Launch, step 6: the texts; the first-run time (now, stored, when none was loaded); the
  // hashed key (SHA-1 of the key in `charset`, 40 upper-case hex digits).
  void record(std::u16string appKey, std::u16string appVersion, std::u16string appChannel, CDataStore* store,
              const std::string& charset);

  // The header record; consumes an upload number (the incremented counter is stored) and
  // remembers the upload time. Computes and stores the device identity when none was loaded.
  std::string headerRecord(CDataStore* store, CRecordWriter& writer);

  std::int32_t lastHeaderTime() const;
  std::string hashedKey() const;
  std::int32_t persistedTime() const;
  std::string deviceUdid() const;

 private:
  mutable platform::Mutex lock_;
  std::u16string appKey_ GUARDED_BY(lock_), appVersion_ GUARDED_BY(lock_), appChannel_ GUARDED_BY(lock_);
  std::int32_t persistedTime_ GUARDED_BY(lock_) = 0;
  std::string deviceUdid_ GUARDED_BY(lock_);
  std::string sdkVersion_ GUARDED_BY(lock_);
  std::string hashedKey_ GUARDED_BY(lock_);
  std::int32_t uploadCounter_ GUARDED_BY(lock_) = 1;  // the number the next header carries
  std::int32_t lastHeaderTime_ GUARDED_BY(lock_) = 0;
};

}  // namespace tocata::analytics

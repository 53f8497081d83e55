#pragma once
// One analytics session: its state, its events, its time-out thread and the three
// per-session records. Owned through shared pointers by the session manager; a running time-out
// thread holds one too, so a session outlives any thread that still works on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/event_data.h"
#include "analytics/manual_event.h"
#include "analytics/record_writer.h"
#include "analytics/sdk_thread.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CSessionMg;

class CSessionData : public std::enable_shared_from_this<CSessionData> {
 public:
  // m_nSessStatus values.
  static constexpr std::int32_t kNew = 0, kWorking = 1, kWaiting = 2, kClosed = 3, kTaken = 4;
  static constexpr int kSignalWaitMs = 1000;

  CSessionData(CSessionMg& owner, std::int32_t sessionNum, std::u16string uuid);
  ~CSessionData();
  CSessionData(const CSessionData&) = delete;
  CSessionData& operator=(const CSessionData&) = delete;

  // startTime = now; interval from the manager's last close time (0 when that is 0); status 1.
  void start(std::int32_t lastCloseTime);
  // Starts CSessionData::TimeOut unless a time-out thread exists. Manager lock held.
  void startTimeout(CThreadTracker& tracker, int timeoutMs);
  // Cancels a running time-out (waits up to 1000 ms for its thread) and returns to working;
  // false when the session is already closing. Manager lock held.
  bool Signal();
  // Status 3, closeTime now unless already set, then hands the session to the manager.
  void Close();
  // Refuses status 1 from 3 or 4 (and logs a warning line).
  bool setSessionStatus(std::int32_t status);

  void setUserId(const std::u16string& userId);
  // Appends the event with the session's user id.
  void addEvent(CEventData event);

  // Records in the exact text form; empty when the status does not allow them.
  std::string startRecord(CRecordWriter& writer) const;
  std::string eventRecords(CRecordWriter& writer) const;
  std::string closeRecord(CRecordWriter& writer) const;

  std::int32_t status() const;
  std::int32_t sessionNum() const { return sessionNum_; }
  const std::u16string& uuid() const { return uuid_; }
  std::int32_t startTime() const;
  std::int32_t closeTime() const;
  std::int32_t interval() const;
  std::size_t eventCount() const;

 private:
  void TimeOut(int timeoutMs);

  CSessionMg& owner_;
  const std::int32_t sessionNum_;
  const std::u16string uuid_;
  CManualEvent wakeEvent_;
  std::unique_ptr<CSdkThread> timeoutThread_;  // manager lock

  mutable platform::Mutex lock_;
  std::int32_t status_ GUARDED_BY(lock_) = kNew;
  std::int32_t startTime_ GUARDED_BY(lock_) = 0;
  std::int32_t interval_ GUARDED_BY(lock_) = 0;
  std::int32_t closeTime_ GUARDED_BY(lock_) = 0;
  std::u16string userId_ GUARDED_BY(lock_);
  std::vector<CEventData> events_ GUARDED_BY(lock_);
};

}  // namespace tocata::analytics

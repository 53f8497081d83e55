/*
 * Runs one session's life: start stamps the start time and interval and marks it working,
 * startTimeout launches a thread that runs TimeOut, and TimeOut either closes the session when its
 * wait runs out or, when woken by Signal, clears the close time. Close marks the session closed
 * and hands it to the owning manager. The record methods write the start, event and close records
 * only while the status allows them. Every mutable field sits behind lock_, while timeoutThread_
 * and wakeEvent_ are driven only under the manager's lock.
 */
#include "analytics/session_data.h"

#include "analytics/sdk_log.h"
#include "analytics/session_mg.h"
#include "platform/local_time.h"

namespace tocata::analytics {

CSessionData::CSessionData(CSessionMg& owner, std::int32_t sessionNum, std::u16string uuid)
    : owner_(owner), sessionNum_(sessionNum), uuid_(std::move(uuid)) {}

// Dropping the handle of a time-out thread that still runs detaches it: it holds its own
// reference to the session and ends by itself.
CSessionData::~CSessionData() = default;

void CSessionData::start(std::int32_t lastCloseTime) {
  const std::int32_t now = platform::unixTimeNow();
  {
    platform::MutexLock lock(lock_);
    startTime_ = now;
    // The interval is the gap since the manager's last close, so now 1000 with a last close of 940
    // gives 60; a last close of 0 leaves it at 0.
    if (lastCloseTime != 0) interval_ = now - lastCloseTime;
  }
  setSessionStatus(kWorking);
}

void CSessionData::startTimeout(CThreadTracker& tracker, int timeoutMs) {
  // A second focus loss while a countdown runs keeps the first countdown and its start.
  if (timeoutThread_) return;
  // Reset first, so that a set left over from an earlier Signal cannot end the new wait at once.
  wakeEvent_.reset();
  // The captured shared pointer keeps the session alive for as long as the thread runs, even after
  // the manager has dropped it.
  timeoutThread_ = std::make_unique<CSdkThread>(
      tracker, [self = shared_from_this(), timeoutMs] { self->TimeOut(timeoutMs); });
}

void CSessionData::TimeOut(int timeoutMs) {
  {
    platform::MutexLock lock(lock_);
    // A closed or taken session keeps its status. The close time is stamped when the wait begins,
    // so a timed-out session closes at the moment it went idle.
    if (status_ != kClosed && status_ != kTaken) status_ = kWaiting;
    closeTime_ = platform::unixTimeNow();
  }
  // On time-out, Close keeps the close time stamped above because it is nonzero.
  if (!wakeEvent_.waitFor(timeoutMs)) {
    logLine("CSessionData::TimeOut() Wait time out, sess num %d.", sessionNum_);
    Close();
    return;
  }
  platform::MutexLock lock(lock_);
  // Woken by Signal: clearing the close time makes a later Close stamp a fresh one.
  closeTime_ = 0;
}

bool CSessionData::Signal() {
  if (timeoutThread_) {
    wakeEvent_.set();
    // If the thread does not finish within the wait, dropping the handle detaches it, and the next
    // startTimeout can start a new thread.
    timeoutThread_->waitFor(kSignalWaitMs);
    timeoutThread_.reset();
  }
  // This fails once TimeOut has already closed the session.
  return setSessionStatus(kWorking);
}

void CSessionData::Close() {
  std::int32_t closeTime = 0;
  {
    platform::MutexLock lock(lock_);
    status_ = kClosed;
    if (closeTime_ == 0) closeTime_ = platform::unixTimeNow();
    closeTime = closeTime_;
  }
  // SessionClosed is called outside lock_, because it takes the manager's lock and reads this
  // session back.
  owner_.SessionClosed(shared_from_this(), closeTime);
}

bool CSessionData::setSessionStatus(std::int32_t status) {
  platform::MutexLock lock(lock_);
  // This is the only transition that is refused; every other status is set as asked.
  if (status == kWorking && (status_ == kClosed || status_ == kTaken)) {
    logLine("Warning: CSessionData::setSessionStatus() sess num %d , setSessionStatus working failed, for "
            "m_nSessStatus = %d!",
            sessionNum_, status_);
    return false;
  }
  status_ = status;
  return true;
}

void CSessionData::setUserId(const std::u16string& userId) {
  platform::MutexLock lock(lock_);
  userId_ = userId;
}

void CSessionData::addEvent(CEventData event) {
  platform::MutexLock lock(lock_);
  event.userId = userId_;
  events_.push_back(std::move(event));
}

std::string CSessionData::startRecord(CRecordWriter& writer) const {
  platform::MutexLock lock(lock_);
  // A new session, one that has never started, gives no record.
  if (status_ < kWorking) return {};
  return writer.text("dataType", "s")
      .text("sessionUuid", uuid_)
      .number("sessionStartTime", startTime_)
      .number("sessionNum", sessionNum_)
      .number("sessionInterval", interval_)
      .number("latitude", 0)
      .number("longitude", 0)
      .finish();
}

std::string CSessionData::eventRecords(CRecordWriter& writer) const {
  platform::MutexLock lock(lock_);
  if (status_ < kWorking) return {};
  std::string out;
  for (const auto& event : events_) {
    // Event records are joined by newlines, with none after the last one.
    if (!out.empty()) out.push_back('\n');
    writer.text("dataType", "e")
        .text("sessionUuid", uuid_)
        .text("eventId", event.eventId)
        .text("category", event.category)
        .text("label", event.label)
        .number("occurTime", event.occurTime)
        .number("costTime", event.costTime)
        .text("userId", event.userId)
        .number("latitude", 0)
        .number("longitude", 0);
    if (!event.attributes.empty()) writer.object("attributes", event.attributes);
    out += writer.finish();
  }
  return out;
}

std::string CSessionData::closeRecord(CRecordWriter& writer) const {
  platform::MutexLock lock(lock_);
  // Only a closed or taken session has a close record; its length is closeTime_ minus startTime_.
  if (status_ != kClosed && status_ != kTaken) return {};
  return writer.text("dataType", "c")
      .text("sessionUuid", uuid_)
      .number("sessionStartTime", startTime_)
      .number("sessionCloseTime", closeTime_)
      .number("sessionTotalLength", closeTime_ - startTime_)
      .text("userId", userId_)
      .number("latitude", 0)
      .number("longitude", 0)
      .finish();
}

std::int32_t CSessionData::status() const {
  platform::MutexLock lock(lock_);
  return status_;
}

std::int32_t CSessionData::startTime() const {
  platform::MutexLock lock(lock_);
  return startTime_;
}

std::int32_t CSessionData::closeTime() const {
  platform::MutexLock lock(lock_);
  return closeTime_;
}

std::int32_t CSessionData::interval() const {
  platform::MutexLock lock(lock_);
  return interval_;
}

std::size_t CSessionData::eventCount() const {
  platform::MutexLock lock(lock_);
  return events_.size();
}

}  // namespace tocata::analytics

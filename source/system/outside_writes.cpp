/*
 * Builds OutsideChange records and hands each one, under one process-wide mutex, to the single
 * observer currently registered. WatchedOutsideChanges holds that slot for its lifetime: its
 * constructor waits on a condition variable until the slot is empty, or gives up at once when told
 * not to wait. Its destructor empties the slot and wakes every waiting constructor. Announcing
 * takes the same mutex, so an observer is never removed while it is hearing a change.
 */
#include "system/outside_writes.h"

#include <condition_variable>

#include "platform/thread_annotations.h"

namespace tocata::system {
namespace {

platform::Mutex gMutex;
// Set only by a constructor that finds it null, and cleared only by the destructor of the object
// that set it.
OutsideChangeObserver* gObserver GUARDED_BY(gMutex) = nullptr;
std::condition_variable_any gSlotFree;

}  // namespace

OutsideChange OutsideChange::fileWrite(std::filesystem::path path, std::string bytes) {
  OutsideChange change;
  change.file = std::move(path);
  change.content = std::move(bytes);
  return change;
}

OutsideChange OutsideChange::fileRemoval(std::filesystem::path path) {
  OutsideChange change;
  change.file = std::move(path);
  return change;
}

OutsideChange OutsideChange::storeWrite(Hive hive, std::string key, std::string name, std::string data) {
  // Built as a removal whose content is then filled, so a store write and a store removal differ
  // only in content.
  OutsideChange change = storeRemoval(hive, std::move(key), std::move(name));
  change.content = std::move(data);
  return change;
}

OutsideChange OutsideChange::storeRemoval(Hive hive, std::string key, std::string name) {
  OutsideChange change;
  change.kind = Kind::storeValue;
  change.hive = hive;
  change.key = std::move(key);
  change.name = std::move(name);
  return change;
}

OutsideChange OutsideChange::defaultWrite(std::string mimeType, std::string value) {
  OutsideChange change;
  change.kind = Kind::defaultApplication;
  change.mimeType = std::move(mimeType);
  change.content = std::move(value);
  return change;
}

void announceOutsideChange(const OutsideChange& change) {
  // Held through the call: the observer is not replaced while it hears a change, and changes
  // from two threads are heard one after the other.
  platform::MutexLock lock(gMutex);
  if (gObserver != nullptr) gObserver->aboutToChange(change);
}

WatchedOutsideChanges::WatchedOutsideChanges(OutsideChangeObserver& observer, bool waitForOthers) {
  platform::MutexLock lock(gMutex);
  // With the slot taken and no waiting, watching_ stays false, so this object's destructor leaves
  // the other observer in place.
  if (!waitForOthers && gObserver != nullptr) return;
  while (gObserver != nullptr) gSlotFree.wait(gMutex);
  gObserver = &observer;
  watching_ = true;
}

WatchedOutsideChanges::~WatchedOutsideChanges() {
  if (!watching_) return;
  {
    platform::MutexLock lock(gMutex);
    gObserver = nullptr;
  }
  // Notified after the lock is released; each woken constructor rechecks the slot, so only one of
  // them takes it.
  gSlotFree.notify_all();
}

}  // namespace tocata::system

#pragma once
// Every change the installer makes outside an installation folder (a launcher, an autostart
// entry, a scheme handler, an icon, a store value, a default application) is announced here
// just before it happens, so an installation can record it in its manifest first: an install
// killed at any moment leaves a record of everything it may have changed, and a value written
// again unchanged still counts as written by this installation.
#include <filesystem>
#include <optional>
#include <string>

#include "system/registry_store.h"

namespace tocata::system {

struct OutsideChange {
  enum class Kind { file, storeValue, defaultApplication };
  Kind kind = Kind::file;
  std::filesystem::path file;  // file
  Hive hive = Hive::currentUser;
  std::string key;   // storeValue
  std::string name;  // storeValue: the value's name ("" for the key's default value)
  std::string mimeType;  // defaultApplication
  // What will be there afterwards: the file's bytes, the value's data, the default's value as
  // the list writes it ("tocata-x-handler.desktop;"); nothing when it is removed.
  std::optional<std::string> content;

  static OutsideChange fileWrite(std::filesystem::path path, std::string bytes);
  static OutsideChange fileRemoval(std::filesystem::path path);
  static OutsideChange storeWrite(Hive hive, std::string key, std::string name, std::string data);
  static OutsideChange storeRemoval(Hive hive, std::string key, std::string name);
  static OutsideChange defaultWrite(std::string mimeType, std::string value);
};

class OutsideChangeObserver {
 public:
  virtual ~OutsideChangeObserver() = default;
  // Called before the change, on the thread that makes it; the change waits for it.
  virtual void aboutToChange(const OutsideChange& change) = 0;
};

// Reports a change to the observer watching this process, if any. Called by the writers in
// this folder before they write; the caller holds none of the store's locks.
void announceOutsideChange(const OutsideChange& change);

// While alive, `observer` hears of every change this process makes outside (one observer at a
// time: a second one waits until the first is gone, unless it is made with `waitForOthers`
// false: then, while another one watches, it watches nothing and that one hears the changes).
class WatchedOutsideChanges {
 public:
  explicit WatchedOutsideChanges(OutsideChangeObserver& observer, bool waitForOthers = true);
  ~WatchedOutsideChanges();
  WatchedOutsideChanges(const WatchedOutsideChanges&) = delete;
  WatchedOutsideChanges& operator=(const WatchedOutsideChanges&) = delete;
  bool watching() const { return watching_; }

 private:
  bool watching_ = false;
};

}  // namespace tocata::system

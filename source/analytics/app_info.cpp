/*
 * Keeps the application and device values behind one mutex and writes each value that must outlive
 * the run to the data store as it changes. At launch loadState runs before record, so a stored
 * first-run time keeps record from stamping a new one; headerRecord is then called for each upload
 * block and advances the upload counter.
 */
#include "analytics/app_info.h"

#include "analytics/device_description.h"
#include "analytics/sha1.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace tocata::analytics {

void CAppInfo::loadState(const std::optional<StateRecord>& record) {
  if (!record) return;
  platform::MutexLock lock(lock_);
  // A stored 0 or negative number is ignored, and the counter keeps its starting 1.
  if (record->uploadNum() > 0) uploadCounter_ = record->uploadNum();
  persistedTime_ = record->persistedTime();
  const std::string udid = record->deviceUdid();
  if (!udid.empty()) deviceUdid_ = udid;
}

void CAppInfo::record(std::u16string appKey, std::u16string appVersion, std::u16string appChannel, CDataStore* store,
                      const std::string& charset) {
  // Converted before the lock is taken; the hash uses these bytes, so the same key in another
  // charset hashes differently.
  const std::string keyBytes = platform::utf16ToCharset(appKey, charset.c_str());
  platform::MutexLock lock(lock_);
  appKey_ = std::move(appKey);
  appVersion_ = std::move(appVersion);
  appChannel_ = std::move(appChannel);
  // Only on a first run: with no loaded time, now is taken and written to daEvc.dat, and later
  // runs load it back.
  if (persistedTime_ == 0) {
    persistedTime_ = platform::unixTimeNow();
    if (store != nullptr) store->writePersistedTime(persistedTime_);
  }
  hashedKey_ = upperHex(sha1(keyBytes.data(), keyBytes.size()));
}

std::string CAppInfo::headerRecord(CDataStore* store, CRecordWriter& writer) {
  // Gathered before the lock, so the device queries run without holding it.
  const DeviceDescription device = describeDevice();
  platform::MutexLock lock(lock_);
  if (deviceUdid_.empty()) {
    // Made once, from the adapter address or, when that text is too short, from the low 32 bits of
    // the tick count.
    deviceUdid_ = deviceIdentity(device.macAddress, static_cast<std::uint32_t>(platform::tickCount()));
    if (store != nullptr) store->writeDeviceUdid(deviceUdid_);
  }
  if (sdkVersion_.empty()) sdkVersion_ = executableVersionText();
  lastHeaderTime_ = platform::unixTimeNow();
  // E.g. with a counter of 7, this header carries 7, then 8 is kept and stored for the next one.
  const std::int32_t uploadNum = uploadCounter_;
  std::string header = writer.text("dataType", "h")
                           .number("uploadNum", uploadNum)
                           .number("uploadTime", lastHeaderTime_)
                           .number("persistedTime", persistedTime_)
                           .text("appKey", appKey_)
                           .text("appVersion", appVersion_)
                           .text("appChannel", appChannel_)
                           .text("sdkVersion", sdkVersion_)
                           .text("deviceUdid", deviceUdid_)
                           .text("deviceAdid", "")
                           .text("devicePlatform", kDevicePlatform)
                           .text("deviceOs", device.os)
                           .text("deviceOsVersion", device.osVersion)
                           .text("deviceModel", device.model)
                           .text("deviceMacAddr", device.macAddress)
                           .text("deviceResolution", device.resolution)
                           .text("deviceCarrier", "")
                           .text("deviceNetwork", "")
                           .text("localeLanguage", device.language)
                           .text("localeCountry", device.country)
                           .finish();
  uploadCounter_ = uploadNum + 1;
  if (store != nullptr) store->writeUploadNum(uploadCounter_);
  return header;
}

std::int32_t CAppInfo::lastHeaderTime() const {
  platform::MutexLock lock(lock_);
  return lastHeaderTime_;
}

std::string CAppInfo::hashedKey() const {
  platform::MutexLock lock(lock_);
  return hashedKey_;
}

std::int32_t CAppInfo::persistedTime() const {
  platform::MutexLock lock(lock_);
  return persistedTime_;
}

std::string CAppInfo::deviceUdid() const {
  platform::MutexLock lock(lock_);
  return deviceUdid_;
}

}  // namespace tocata::analytics

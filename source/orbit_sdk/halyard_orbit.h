#pragma once
// The download SDK's interface as its users see it. Everything crosses as JSON text; file names
// (a request's "filepath", the CA file) are UTF-8 on every system.
//
// The library "HalyardOrbit.dll" exports one C function, HalyardOrbitGetDLInst, that returns
// the process-wide SDK instance. Users register one listener on it and send requests; the SDK
// answers through the listener on its own threads.

namespace HalyardOrbit {

class IHalyardDownloadListener {
 public:
  // A progress notification: {"downloadid", "progress" (0..1), "speed" (bytes per second)}.
  virtual void onDownloadProgress(const char* json) = 0;
  // An event notification: {"downloadid", "sessionid", "code", "filename", "filepath",
  // "error"}; "filename" is a marker name ("__DOWNLOAD_START__" ...) or the finished file's name.
  virtual void onDownloadEvent(const char* json) = 0;

 protected:
  IHalyardDownloadListener() = default;
  ~IHalyardDownloadListener() = default;
};

class IHalyardDownloadInterface {
 public:
  // Registers the listener; null removes it. Once this returns, the SDK makes no further call
  // into a listener it has let go (a call in progress has finished), unless it is made from
  // inside one of that listener's own notifications.
  virtual void setListener(IHalyardDownloadListener* listener) = 0;
  // Sends a request: a download ("methodId" "download"), "downloadqueueclear" (drop downloads
  // not yet begun) or "downloadcancel" (end the download in progress). Returns 0 when the text
  // was taken, non-zero when it was not a request.
  virtual int request(const char* json) = 0;

 protected:
  ~IHalyardDownloadInterface() = default;
};

}  // namespace HalyardOrbit

// The exported factory; its name as a symbol is kHalyardOrbitGetDLInst.
extern "C" {
using HalyardOrbitGetDLInstFunction = HalyardOrbit::IHalyardDownloadInterface* (*)();
HalyardOrbit::IHalyardDownloadInterface* HalyardOrbitGetDLInst();
}
inline constexpr const char* kHalyardOrbitGetDLInst = "HalyardOrbitGetDLInst";
inline constexpr const char* kHalyardOrbitLibraryName = "HalyardOrbit.dll";

// Also exported: adds the certificates of a PEM file to those the SDK trusts for TLS (on top of
// the system's); returns 0 when the file was read. Peers are always verified.
extern "C" {
using HalyardOrbitAddTrustedCaFileFunction = int (*)(const char* pemPath);
int HalyardOrbitAddTrustedCaFile(const char* pemPath);
}
inline constexpr const char* kHalyardOrbitAddTrustedCaFile = "HalyardOrbitAddTrustedCaFile";

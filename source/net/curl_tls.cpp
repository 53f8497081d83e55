#include "net/curl_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "core/deployment.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/thread_annotations.h"

namespace tocata::net {
namespace {

// The extra CA certificates of one file, kept as their PEM text. Every connection parses its own
// copies: OpenSSL fills caches inside a certificate object lazily while verifying, so one object
// shared by connections on several threads would be written by one handshake while another
// reads it.
struct ExtraCertificates {
  std::string file;
  std::string pem;
};

platform::Mutex gMutex;
// Every certificate list ever read stays alive for the process (normally one), so a handle's
// pointer to it can never dangle.
std::vector<std::unique_ptr<ExtraCertificates>> gLoaded GUARDED_BY(gMutex);

const ExtraCertificates* extraCertificates(const std::string& file) {
  platform::MutexLock lock(gMutex);
  if (!gLoaded.empty() && gLoaded.back()->file == file) return gLoaded.back().get();
  auto extra = std::make_unique<ExtraCertificates>();
  extra->file = file;
  // An unreadable or empty file adds nothing: the system store alone then decides. A CA file
  // is small; anything that is not a regular file of at most 4 MiB is not one.
  const auto read = platform::readRegularFile(platform::narrowToPath(file), 4u << 20, platform::FollowLinks::yes);
  if (read.status == platform::ReadStatus::ok) extra->pem = read.bytes;
  gLoaded.push_back(std::move(extra));
  return gLoaded.back().get();
}

// Runs when libcurl has set up the OpenSSL context of a new connection, before the handshake.
CURLcode addExtraCertificates(CURL*, void* sslContext, void* userData) {
  const auto* extra = static_cast<const ExtraCertificates*>(userData);
  if (extra->pem.empty()) return CURLE_OK;
  BIO* bio = BIO_new_mem_buf(extra->pem.data(), static_cast<int>(extra->pem.size()));
  if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // the store takes its own reference; duplicates are harmless
    X509_free(cert);
  }
  BIO_free(bio);
  // The loop ends on the "no more certificates" error; left queued, it would be blamed on the
  // handshake that follows.
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace

CURLcode applyTlsVerification(CURL* handle) {
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L); rc != CURLE_OK) return rc;
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L); rc != CURLE_OK) return rc;
#ifdef _WIN32
  // Windows keeps the roots it trusts in its own certificate store, not in a file OpenSSL reads:
  // libcurl loads them from there (the deployment's extra CA is added below as everywhere).
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
      rc != CURLE_OK) {
    return rc;
  }
#endif
  const std::string caFile = core::deploymentSettings().caFile;
  if (caFile.empty()) return CURLE_OK;
  const ExtraCertificates* extra = extraCertificates(caFile);
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates); rc != CURLE_OK) {
    return rc;
  }
  return curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<ExtraCertificates*>(extra));
}

}  // namespace tocata::net

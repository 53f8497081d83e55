#include "net/curl_tls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/deployment.h"

namespace tocata::net {
namespace {

// The extra CA certificates, read once per file name and shared by all handles.
struct ExtraCertificates {
  std::string file;
  std::vector<X509*> certificates;  // owned; released at exit
  ~ExtraCertificates() {
    for (X509* c : certificates) X509_free(c);
  }
};

std::mutex gMutex;
// Every certificate list ever read stays alive for the process (normally one), so a handle's
// pointer to it can never dangle.
std::vector<std::unique_ptr<ExtraCertificates>> gLoaded;  // guarded by gMutex

const ExtraCertificates* extraCertificates(const std::string& file) {
  std::lock_guard lock(gMutex);
  if (!gLoaded.empty() && gLoaded.back()->file == file) return gLoaded.back().get();
  auto extra = std::make_unique<ExtraCertificates>();
  extra->file = file;
  // An unreadable or empty file adds nothing: the system store alone then decides.
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) extra->certificates.push_back(cert);
    std::fclose(f);
  }
  gLoaded.push_back(std::move(extra));
  return gLoaded.back().get();
}

// Runs when libcurl has set up the OpenSSL context of a new connection, before the handshake.
CURLcode addExtraCertificates(CURL*, void* sslContext, void* userData) {
  const auto* extra = static_cast<const ExtraCertificates*>(userData);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (X509* cert : extra->certificates) X509_STORE_add_cert(store, cert);  // duplicates are harmless
  return CURLE_OK;
}

}  // namespace

CURLcode applyTlsVerification(CURL* handle) {
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L); rc != CURLE_OK) return rc;
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L); rc != CURLE_OK) return rc;
  const std::string caFile = core::deploymentSettings().caFile;
  if (caFile.empty()) return CURLE_OK;
  const ExtraCertificates* extra = extraCertificates(caFile);
  if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates); rc != CURLE_OK) {
    return rc;
  }
  return curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<ExtraCertificates*>(extra));
}

}  // namespace tocata::net

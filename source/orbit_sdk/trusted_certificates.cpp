#include "orbit_sdk/trusted_certificates.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace tocata::orbit_sdk {
namespace {

// The certificates stay for the library's life and are released when it is unloaded.
struct Certificates : std::vector<X509*> {
  ~Certificates() {
    for (X509* cert : *this) X509_free(cert);
  }
};

std::mutex gMutex;
Certificates gCertificates;  // guarded by gMutex

CURLcode addCertificates(CURL*, void* sslContext, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  std::lock_guard lock(gMutex);
  for (X509* cert : gCertificates) X509_STORE_add_cert(store, cert);  // duplicates are harmless
  return CURLE_OK;
}

}  // namespace

bool addTrustedCaFile(const char* pemPath) {
  if (pemPath == nullptr) return false;
  FILE* f = std::fopen(pemPath, "r");
  if (f == nullptr) return false;
  std::vector<X509*> read;
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) read.push_back(cert);
  std::fclose(f);
  std::lock_guard lock(gMutex);
  gCertificates.insert(gCertificates.end(), read.begin(), read.end());
  return !read.empty();
}

void applyTrustedCertificates(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addCertificates);
}

}  // namespace tocata::orbit_sdk

#include "orbit_sdk/trusted_certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <string>

#include "orbit_sdk/utf8_path.h"
#include "platform/thread_annotations.h"

// The same loading as the installer's net/curl_tls.cpp: this library is loaded into other
// programs and links none of the installer's libraries, so it keeps its own copy.
namespace tocata::orbit_sdk {
namespace {

platform::Mutex gMutex;
// Kept as PEM text, and every connection parses its own copies: OpenSSL fills caches inside a
// certificate object lazily while verifying, so one object shared by handshakes on several
// threads would be written by one while another reads it.
std::string gPem GUARDED_BY(gMutex);

CURLcode addCertificates(CURL*, void* sslContext, void*) {
  std::string pem;
  {
    platform::MutexLock lock(gMutex);
    pem = gPem;
  }
  if (pem.empty()) return CURLE_OK;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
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

// How many certificates a PEM text holds; zero for text that is not PEM.
int countCertificates(const std::string& pem) {
  int count = 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    ++count;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  return count;
}

}  // namespace

bool addTrustedCaFile(const char* pemPath) {
  if (pemPath == nullptr) return false;
  std::ifstream in(utf8Path(pemPath), std::ios::binary);
  if (!in) return false;
  std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (countCertificates(pem) == 0) return false;
  platform::MutexLock lock(gMutex);
  if (!gPem.empty() && gPem.back() != '\n') gPem += '\n';
  gPem += pem;
  return true;
}

void applyTrustedCertificates(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
  // Windows' own trusted roots, from its certificate store (OpenSSL reads no file of them there).
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addCertificates);
}

}  // namespace tocata::orbit_sdk

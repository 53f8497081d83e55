/*
 * Keeps an MD5 of the bytes written contiguously from offset 0, fed one block at a time through
 * wrote. hexDigest finalises a copy of the OpenSSL context, so hashing goes on afterwards. Any
 * failed OpenSSL call sets failed_, and the digest is then empty.
 */
#include "download/written_prefix.h"

#include <openssl/evp.h>

#include "core/text_util.h"

namespace tocata::download {

struct Md5Prefix::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Md5Prefix::Md5Prefix() : state_(std::make_unique<State>()) { restart(); }

Md5Prefix::~Md5Prefix() = default;

Md5Prefix::Md5Prefix(const Md5Prefix& other) : state_(std::make_unique<State>()) { *this = other; }

Md5Prefix& Md5Prefix::operator=(const Md5Prefix& other) {
  if (this == &other) return *this;
  length_ = other.length_;
  failed_ = other.failed_ || state_->ctx == nullptr || other.state_->ctx == nullptr ||
            EVP_MD_CTX_copy_ex(state_->ctx, other.state_->ctx) != 1;
  return *this;
}

void Md5Prefix::restart() {
  length_ = 0;
  failed_ = state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1;
}

void Md5Prefix::wrote(std::uint64_t offset, const void* data, std::size_t count) {
  if (count == 0) return;
  // A block inside the hashed prefix may change bytes already hashed, so hashing starts again from
  // empty. A block beyond the prefix leaves a gap and is skipped.
  if (offset < length_) restart();
  if (offset != length_ || failed_) return;
  failed_ = EVP_DigestUpdate(state_->ctx, data, count) != 1;
  length_ += count;
}

std::string Md5Prefix::hexDigest() const {
  if (failed_) return {};
  Md5Prefix copy(*this);
  if (copy.failed_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(copy.state_->ctx, digest, &size) != 1) return {};
  return core::hexText(digest, size);
}

}  // namespace tocata::download

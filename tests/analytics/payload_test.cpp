// The upload body: the gzip member's exact header, PKCS#7 padding that always adds
// 1 to 16 bytes, and a round trip through OpenSSL's decryption and zlib's inflation.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "analytics/payload_cipher.h"
#include "analytics/payload_gzip.h"
#include "analytics/upload_body.h"

using namespace tocata::analytics;

namespace {

// Parses the fixed lowercase key into the 16-byte CipherKey; EXPECT_TRUE records a failed parse
// without stopping the caller.
CipherKey testKey() {
  CipherKey key{};
  EXPECT_TRUE(parseCipherKey("00112233445566778899aabbccddeeff", key));
  return key;
}

// Decrypts with AES-128-ECB and padding turned off, so the PKCS#7 bytes added by the cipher under
// test stay in the output for the tests to inspect. The buffer is sized 16 bytes past the input to
// leave room for a final block, then cut to the byte counts OpenSSL reports.
std::vector<std::uint8_t> decryptRaw(const std::vector<std::uint8_t>& cipherText, const CipherKey& key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<std::uint8_t> out(cipherText.size() + 16);
  int n = 0, last = 0;
  EVP_DecryptUpdate(ctx, out.data(), &n, cipherText.data(), static_cast<int>(cipherText.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + last));
  return out;
}

// Inflates one gzip member. Window bits of 16 + MAX_WBITS make zlib expect the gzip header and
// trailer. Output is gathered 4096 bytes at a time while inflate returns Z_OK, and the loop ends
// on Z_STREAM_END or any error.
std::string gunzip(const std::vector<std::uint8_t>& member) {
  z_stream stream{};
  inflateInit2(&stream, 16 + MAX_WBITS);
  stream.next_in = const_cast<Bytef*>(member.data());
  stream.avail_in = static_cast<uInt>(member.size());
  std::string out;
  char piece[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(piece, sizeof piece - stream.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  // Input still unread after Z_STREAM_END would be bytes after the first member.
  EXPECT_EQ(stream.avail_in, 0u) << "more than one member";
  inflateEnd(&stream);
  return out;
}

}  // namespace

TEST(PayloadGzip, HasTheExactTenByteHeaderAndTheTrailer) {
  const std::string text = "{\"dataType\":\"h\"}\nsome text\n";
  const auto member = gzipMember(text);
  ASSERT_GT(member.size(), 18u);
  EXPECT_EQ(std::vector<std::uint8_t>(member.begin(), member.begin() + 10),
            std::vector<std::uint8_t>({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B}));
  // The last eight bytes are the trailer: the CRC-32 of the uncompressed text, then its length,
  // both little-endian.
  const std::uint8_t* trailer = member.data() + member.size() - 8;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  // The top byte is widened to uLong before the 24-bit shift, so a byte of 0x80 or more does not
  // shift into the sign bit of an int.
  EXPECT_EQ(trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<uLong>(trailer[3]) << 24, crc);
  EXPECT_EQ(trailer[4] | trailer[5] << 8 | trailer[6] << 16 | trailer[7] << 24, static_cast<int>(text.size()));
  EXPECT_EQ(gunzip(member), text);
  // A large text gathered in several output pieces still makes one member.
  std::string big;
  // Builds a text of many comma-separated numbers, long enough that gunzip gathers it in several
  // 4096-byte pieces.
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  EXPECT_EQ(gunzip(gzipMember(big)), big);
}

TEST(PayloadCipher, AlwaysAddsOneToSixteenBytesOfPadding) {
  CPayloadCipher cipher;
  cipher.setKey(testKey());
  // Empty input gives an empty result, with no padding block at all.
  EXPECT_TRUE(cipher.encrypt({}).empty());
  // The padded size is 16 * (n / 16 + 1): 15 bytes gain 1 byte to reach 16, 16 gain 16 to reach
  // 32, 17 gain 15 to reach 32, and 32 gain 16 to reach 48.
  for (std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u}) {
    const std::vector<std::uint8_t> plain(n, 0x41);
    const auto out = cipher.encrypt(plain);
    EXPECT_EQ(out.size(), 16 * (n / 16 + 1)) << n;
    const auto raw = decryptRaw(out, testKey());
    const std::size_t pad = out.size() - n;
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.begin() + static_cast<long>(n)), plain);
    // Each padding byte holds the padding length, so 17 bytes of input end in fifteen bytes of 15.
    for (std::size_t i = n; i < raw.size(); ++i) EXPECT_EQ(raw[i], pad) << n;
  }
  // A 16-byte multiple gains a whole block of sixteen 16s.
  const auto out = cipher.encrypt(std::vector<std::uint8_t>(32, 7));
  const auto raw = decryptRaw(out, testKey());
  EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 16, raw.end()), std::vector<std::uint8_t>(16, 16));
}

TEST(PayloadCipher, EcbEncryptsEveryBlockOnItsOwn) {
  CPayloadCipher cipher;
  cipher.setKey(testKey());
  const auto out = cipher.encrypt(std::vector<std::uint8_t>(32, 0x55));
  // ECB has no chaining, so two identical 16-byte plaintext blocks encrypt to identical ciphertext
  // blocks.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16),
            std::vector<std::uint8_t>(out.begin() + 16, out.begin() + 32));
}

TEST(UploadBody, CompressedLengthOfASixteenMultipleGainsAFullBlock) {
  CPayloadCipher cipher;
  cipher.setKey(testKey());
  std::string text;
  // Appends numbered pieces until the gzip member's length is a multiple of 16, giving up after
  // 500 pieces; the ASSERT below then fails rather than testing the wrong case.
  for (int i = 0; i < 500 && (text.empty() || gzipMember(text).size() % 16 != 0); ++i) text += "x" + std::to_string(i);
  const auto member = gzipMember(text);
  ASSERT_EQ(member.size() % 16, 0u);
  // The body is the encrypted gzip member, so a member of whole blocks grows by one whole block.
  const auto body = buildUploadBody(text, "UTF-8", cipher);
  EXPECT_EQ(body.size(), member.size() + 16);
  const auto raw = decryptRaw(body, testKey());
  EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 16, raw.end()), std::vector<std::uint8_t>(16, 16));
}

TEST(UploadBody, RoundTripsThroughOpenSslAndZlibAsUtf8) {
  CPayloadCipher cipher;
  cipher.setKey(testKey());
  const std::string text = "{\"a\":\"caf\xE9\"}\n";  // written in Latin-1
  // The text is given with its code page and comes back in the body as UTF-8, so the Latin-1 byte
  // 0xE9 returns as C3 A9.
  const auto body = buildUploadBody(text, "ISO-8859-1", cipher);
  ASSERT_FALSE(body.empty());
  auto raw = decryptRaw(body, testKey());
  // Strips the PKCS#7 padding, whose length is held in the last byte.
  raw.resize(raw.size() - raw.back());
  EXPECT_EQ(gunzip(raw), "{\"a\":\"caf\xC3\xA9\"}\n");
  EXPECT_TRUE(buildUploadBody("", "UTF-8", cipher).size() == 32u);  // an empty gzip member still encrypts
}

TEST(PayloadCipher, KeyIsThirtyTwoHexDigits) {
  CipherKey key{};
  // Uppercase hex parses too, two digits per byte in order, so the last pair lands in key[15].
  EXPECT_TRUE(parseCipherKey("000102030405060708090A0B0C0D0E0F", key));
  EXPECT_EQ(key[15], 0x0F);
  // Thirty-one digits and a non-hex digit are both rejected.
  EXPECT_FALSE(parseCipherKey("000102030405060708090A0B0C0D0E0", key));
  EXPECT_FALSE(parseCipherKey("000102030405060708090A0B0C0D0E0G", key));
}

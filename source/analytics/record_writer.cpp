/*
 * Builds one JSON object in a string that always begins with "{". Each member call adds a comma
 * when needed, then the escaped name and a colon, then its value. finish() closes the brace and
 * starts the buffer again for the next record. Wide texts are converted to the writer's charset
 * before escaping, so escaping works on the converted bytes.
 */
#include "analytics/record_writer.h"

#include <cstdio>

#include "platform/text.h"

namespace tocata::analytics {

CRecordWriter::CRecordWriter(std::string charset) : charset_(std::move(charset)) {}

// Works on single bytes, so multibyte sequences and control bytes other than the listed ones pass
// through unchanged.
std::string CRecordWriter::escaped(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string CRecordWriter::formatNumber(double value) {
  char buffer[64];
  // Integral doubles print without a decimal point: 1700000000.0 gives "1700000000".
  std::snprintf(buffer, sizeof buffer, "%.20g", value);
  return buffer;
}

void CRecordWriter::member(std::string_view name) {
  // A size above 1 means a member already follows the opening brace, so a comma is needed; the
  // first member sees size 1.
  if (out_.size() > 1) out_.push_back(',');
  out_ += escaped(name);
  out_.push_back(':');
}

std::string CRecordWriter::encode(std::u16string_view value) const {
  return platform::utf16ToCharset(value, charset_.c_str());
}

CRecordWriter& CRecordWriter::text(std::string_view name, std::u16string_view value) {
  member(name);
  out_ += escaped(encode(value));
  return *this;
}

CRecordWriter& CRecordWriter::text(std::string_view name, std::string_view utf8Value) {
  return text(name, platform::utf8ToUtf16(utf8Value));
}

CRecordWriter& CRecordWriter::number(std::string_view name, double value) {
  member(name);
  out_ += formatNumber(value);
  return *this;
}

// Merges before writing to keep the order in which keys first appear: [(a,1),(b,2),(a,3)] writes
// {"a":"3","b":"2"}.
CRecordWriter& CRecordWriter::object(std::string_view name, const AttributeList& attributes) {
  AttributeList merged;
  for (const auto& [key, value] : attributes) {
    bool replaced = false;
    for (auto& existing : merged) {
      if (existing.first == key) {
        existing.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) merged.emplace_back(key, value);
  }
  member(name);
  out_.push_back('{');
  bool first = true;
  for (const auto& [key, value] : merged) {
    if (!first) out_.push_back(',');
    first = false;
    out_ += escaped(encode(key));
    out_.push_back(':');
    out_ += escaped(encode(value));
  }
  out_.push_back('}');
  return *this;
}

std::string CRecordWriter::finish() {
  // After the move the buffer is left in an unspecified state, so it is reopened below before the
  // next member is written.
  std::string done = std::move(out_);
  done.push_back('}');
  // assign() rather than = "{": on a moved-from string GCC 12 at -O2 warns of an overlapping
  // copy that cannot happen (-Wrestrict).
  out_.assign(1, '{');
  return done;
}

}  // namespace tocata::analytics

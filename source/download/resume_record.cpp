#include "download/resume_record.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/text_util.h"
#include "download/download_writer.h"
#include "platform/file_io.h"
#include "platform/file_read.h"
#include "platform/text.h"

namespace tocata::download {

namespace {

using nlohmann::json;

// Larger than any record a real download writes (nine segments); a bigger file is not ours.
constexpr std::uintmax_t kMaxRecordFileSize = 1u << 20;

bool localeIsUtf8() {
  static const bool utf8 = [] {
    const std::string name = core::asciiLower(platform::localeCharsetName());
    return name == "utf-8" || name == "utf8";
  }();
  return utf8;
}

// Identifiers are held in the locale charset (like every name passed between engine and
// controller) and stored as UTF-8.
std::string identifierToUtf8(const std::string& identifier) {
  if (localeIsUtf8()) return identifier;
  return platform::utf16ToUtf8(platform::localeToUtf16(identifier));
}

std::string identifierFromUtf8(const std::string& text) {
  if (localeIsUtf8()) return text;
  return platform::utf16ToLocale(platform::utf8ToUtf16(text));
}

std::optional<std::uint64_t> byteCount(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signedValue = value.get<std::int64_t>();
    if (signedValue < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signedValue);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^64 is the first double that no longer fits.
    if (!std::isfinite(number) || number < 0.0 || number >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<bool> booleanMember(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::string> stringMember(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::uint64_t> countMember(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  return byteCount(*value);
}

std::optional<Segment> parseSegment(const json& element, std::uint64_t fileSize) {
  if (!element.is_object()) return std::nullopt;
  const auto finished = booleanMember(element, "bFinished");
  const auto ranged = booleanMember(element, "bRange");
  const auto start = countMember(element, "start");
  const auto length = countMember(element, "length");
  const auto seek = countMember(element, "seek");
  const auto tmp = stringMember(element, "tmp");
  if (!finished || !ranged || !start || !length || !seek || !tmp) return std::nullopt;
  // A segment outside the file would have its bytes written outside it.
  if (*start > fileSize || *length > fileSize - *start) return std::nullopt;
  // Records from older writers count the first byte of the next range, which every ranged
  // request also receives, so a complete segment may say one byte more than its length.
  if (*seek > *length + 1) return std::nullopt;
  Segment segment;
  segment.finished = *finished;
  segment.ranged = *ranged;
  segment.start = *start;
  segment.length = *length;
  segment.seek = std::min(*seek, *length);
  segment.identifier = identifierFromUtf8(*tmp);
  return segment;
}

}  // namespace

std::u16string resumeRecordPath(const std::u16string& targetPath) { return targetPath + u".cfg"; }

std::string resumeRecordText(const ResumeRecord& record) {
  // nlohmann's object keeps its keys sorted by byte order, and dump() with no indent is the
  // compact form: exactly the stored layout.
  json ranges = json::array();
  for (const auto& segment : record.segments) {
    ranges.push_back(json{{"bFinished", segment.finished},
                          {"bRange", segment.ranged},
                          {"length", segment.length},
                          {"seek", segment.seek},
                          {"start", segment.start},
                          {"tmp", identifierToUtf8(segment.identifier)}});
  }
  json document{{"dst", platform::utf16ToUtf8(record.targetPath)},
                {"range", std::move(ranges)},
                {"size", record.size},
                {"supportResume", record.rangeSupport},
                {"url", record.url}};
  // A URL with bytes that are not UTF-8 is written with replacement characters rather than
  // failing the save.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<ResumeRecord> parseResumeRecord(std::string_view text) {
  json document;
  try {
    document = json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const auto support = booleanMember(document, "supportResume");
  const auto size = countMember(document, "size");
  const auto url = stringMember(document, "url");
  const auto dst = stringMember(document, "dst");
  if (!support || !size || !url || !dst) return std::nullopt;

  ResumeRecord record;
  record.rangeSupport = *support;
  record.size = *size;
  record.url = *url;
  record.targetPath = platform::utf8ToUtf16(*dst);
  if (const json* ranges = member(document, "range")) {
    if (!ranges->is_array()) return std::nullopt;
    for (const auto& element : *ranges) {
      auto segment = parseSegment(element, record.size);
      if (!segment) return std::nullopt;
      record.segments.push_back(std::move(*segment));
    }
  }
  return record;
}

bool writeResumeRecord(const ResumeRecord& record) {
  const auto path = toFsPath(resumeRecordPath(record.targetPath));
  auto temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const std::string text = resumeRecordText(record);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ignored;  // best effort: the half-written temporary is not the record
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // Say a folder holds the record's name: the temporary is not a record either.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

std::optional<ResumeRecord> readResumeRecord(const std::u16string& recordPath) {
  if (recordPath.empty()) return std::nullopt;
  const auto path = toFsPath(recordPath);
  // The record is the engine's own file: a link, FIFO or device at its name is not one.
  const auto file = platform::readRegularFile(path, kMaxRecordFileSize, platform::FollowLinks::no);
  if (file.status != platform::ReadStatus::ok) return std::nullopt;
  auto record = parseResumeRecord(file.bytes);
  if (!record) return std::nullopt;
  const auto targetSize = platform::regularFileSize(toFsPath(record->targetPath));
  if (!targetSize || *targetSize != record->size) {
    // The data is gone, or the file is not the one the record describes (it will be made
    // anew at the record's size): keep the layout, start every range again.
    for (auto& segment : record->segments) {
      segment.finished = false;
      segment.seek = 0;
    }
  }
  return record;
}

bool segmentsCoverFile(const ResumeRecord& record) {
  if (record.segments.empty()) return false;
  std::uint64_t next = 0;
  for (const auto& segment : record.segments) {
    if (segment.start != next) return false;
    next += segment.length;  // cannot overflow: each segment lies inside the size
  }
  return next == record.size;
}

}  // namespace tocata::download

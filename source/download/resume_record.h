#pragma once
// What a download knows about its file so that an interrupted run continues where it stopped.
// Kept beside the target as "<target>.cfg": one compact JSON object, keys in byte order,
//   {"dst":"<target, UTF-8>","range":[{"bFinished":false,"bRange":true,"length":3333,
//    "seek":120,"start":0,"tmp":"<identifier, UTF-8>"},...],"size":10000,
//    "supportResume":true,"url":"<url>"}
// Other tools read this file, so its text stays exactly in this form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/segment.h"

namespace tocata::download {

class DownloadWriter;

struct ResumeRecord {
  bool rangeSupport = false;  // "supportResume": false means one unranged segment, no resuming
  std::uint64_t size = 0;
  std::string url;
  std::u16string targetPath;
  std::shared_ptr<DownloadWriter> writer;  // not stored
  std::vector<Segment> segments;           // in file order
};

// The target path with ".cfg" appended to its file name.
std::u16string resumeRecordPath(const std::u16string& targetPath);

// The record's file text (compact JSON, no final newline).
std::string resumeRecordText(const ResumeRecord& record);

// Reads a record's text. Nothing when the text is not one JSON object of the form above: a
// missing or mistyped key, a negative or fractional byte count out of range, or segments that
// reach outside the file. "size" may be written in any JSON number form (1.0e4). An absent
// "range" is an empty list. Segment progress is taken as written.
std::optional<ResumeRecord> parseResumeRecord(std::string_view text);

// Writes "<target>.cfg" in full or not at all (temporary file, then rename): a run killed while
// saving leaves the previous record. False when the file could not be written.
bool writeResumeRecord(const ResumeRecord& record);

// Reads a record file; nothing when there is no usable one. When no file of the record's size
// exists at its target path, every segment starts again (unfinished, nothing written) with its
// range kept: the bytes it counted are not there.
std::optional<ResumeRecord> readResumeRecord(const std::u16string& recordPath);

// Whether the record's segments lie end to end and cover exactly its size, so that finishing
// them all really finishes the file.
bool segmentsCoverFile(const ResumeRecord& record);

}  // namespace tocata::download

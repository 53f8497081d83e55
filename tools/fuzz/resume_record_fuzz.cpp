// libFuzzer target: the resume-record reader must refuse or accept any text without crashing,
// and an accepted record must write back to text it reads again the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/resume_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = tocata::download::parseResumeRecord(text);
  if (!record) return 0;
  const auto written = tocata::download::resumeRecordText(*record);
  const auto again = tocata::download::parseResumeRecord(written);
  if (!again || tocata::download::resumeRecordText(*again) != written) std::abort();
  return 0;
}

#pragma once
// The exact text form of the analytics records: one JSON object, no white
// space between tokens, members in the order written; texts converted from UTF-16 to the ANSI
// code page (the locale's character set here; characters it cannot hold become "?") and then
// escaped: quote, backslash, slash, backspace, form feed, new line, carriage return and tab
// become \" \\ \/ \b \f \n \r \t, every other byte is written unchanged; numbers are written
// from doubles with 20 significant digits ("%.20g"), which prints the SDK's values as integers.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tocata::analytics {

using AttributeList = std::vector<std::pair<std::u16string, std::u16string>>;

class CRecordWriter {
 public:
  // `charset`: the iconv name of the ANSI code page's stand-in.
  explicit CRecordWriter(std::string charset);

  CRecordWriter& text(std::string_view name, std::u16string_view value);
  // Narrow values (device texts, versions) are UTF-8 and go through the same conversion.
  CRecordWriter& text(std::string_view name, std::string_view utf8Value);
  CRecordWriter& number(std::string_view name, double value);
  // One string member per attribute, in the given order; a repeated key keeps its first
  // position and takes the last value.
  CRecordWriter& object(std::string_view name, const AttributeList& attributes);

  // The closed object; the writer starts a new one afterwards.
  std::string finish();

  // The pieces, for tests.
  static std::string escaped(std::string_view bytes);
  static std::string formatNumber(double value);

 private:
  void member(std::string_view name);
  std::string encode(std::u16string_view value) const;

  std::string charset_;
  std::string out_ = "{";
};

}  // namespace tocata::analytics

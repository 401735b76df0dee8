/*
 * Builds JSON text by appending, with commas placed by separate(), which each value and opening
 * bracket calls first. A stack holds one flag per open bracket, and afterKey_ ties a value to its
 * key. Callers must pair the brackets and follow each key with one value.
 */
#include "tools/showinfo/json_writer.h"

#include <cmath>
#include <cstdio>

namespace showinfo {

// In [1,2] the 1 finds the flag true and clears it; the 2 finds it false and writes the comma.
// After a key neither happens.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::open(char bracket) {
  separate();
  text_ += bracket;
  first_.push_back(true);
}

void JsonWriter::close(char bracket) {
  first_.pop_back();
  text_ += bracket;
}

void JsonWriter::beginObject() {
  open('{');
}
void JsonWriter::endObject() {
  close('}');
}
void JsonWriter::beginArray() {
  open('[');
}
void JsonWriter::endArray() {
  close(']');
}

JsonWriter& JsonWriter::key(std::string_view name) {
  value(name);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

void JsonWriter::value(std::string_view text) {
  separate();
  text_ += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (byte == '\n') {
      text_ += "\\n";
    } else if (byte < 0x20 || byte > 0x7E) {
      // Six characters and the closing zero fit in 8.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text_ += escape;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
}

void JsonWriter::value(std::int64_t number) {
  separate();
  text_ += std::to_string(number);
}

void JsonWriter::value(std::uint64_t number) {
  separate();
  text_ += std::to_string(number);
}

void JsonWriter::value(double number) {
  // JSON has no infinity or NaN. null() calls separate() itself, so it must not be called before
  // this.
  if (!std::isfinite(number)) {
    null();
    return;
  }
  separate();
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.10g", number);
  text_ += digits;
}

void JsonWriter::value(bool truth) {
  separate();
  text_ += truth ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  text_ += "null";
}

}  // namespace showinfo

#pragma once
// A JSON text written as it goes: objects, arrays, and the values inside them. Strings are
// taken as bytes; every byte outside printable ASCII is written as a \u escape of that byte's
// value, so a name read from a file always gives valid JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace showinfo {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next value inside an object.
  JsonWriter& key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(unsigned number) { value(static_cast<std::int64_t>(number)); }
  void value(std::uint64_t number);
  void value(double number);
  void value(bool truth);
  void null();

  const std::string& text() const { return text_; }

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string text_;
  std::vector<bool> first_;  // per open bracket: nothing written inside it yet
  bool afterKey_ = false;
};

}  // namespace showinfo

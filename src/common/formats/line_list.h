// The text lines gathered for one group, kept back to back as they will be
// written, each ended by CR LF. One buffer per group instead of one string
// per line keeps memory close to the size of the output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common::formats {

inline constexpr std::string_view CRLF = "\r\n";

class LineList {
 public:
  // `line` holds no line feed.
  void push_back(std::string_view line) {
    bytes_.append(line);
    bytes_.append(CRLF);
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Every line followed by CR LF.
  std::string_view bytes() const { return bytes_; }

  class Iterator {
   public:
    explicit Iterator(std::string_view rest) : rest_(rest) {}
    std::string_view operator*() const {
      return rest_.substr(0, rest_.find('\n') - 1);  // drop "\r\n"
    }
    Iterator& operator++() {
      rest_.remove_prefix(rest_.find('\n') + 1);
      return *this;
    }
    bool operator==(const Iterator& other) const { return rest_.size() == other.rest_.size(); }

   private:
    std::string_view rest_;
  };
  Iterator begin() const { return Iterator(bytes_); }
  Iterator end() const { return Iterator(std::string_view(bytes_).substr(bytes_.size())); }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
};

// The number of entries of a group: its number of lines.
inline std::size_t count_entries(const LineList& lines) { return lines.size(); }

}  // namespace common::formats

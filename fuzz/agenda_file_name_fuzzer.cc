// Agenda export names: header_from_file_name on any name. It must not crash;
// a period it finds is MM_YYYY with a month from 01 to 12, and a client
// number is a run of ASCII letters and digits that stands second in the name.
// For ASCII names the whole result is checked against a plain reading of the
// two name patterns.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/formats/agenda_internal.h"
#include "common/text/regex.h"
#include "common/text/utf8.h"
#include "fuzz_support.h"

namespace {

using common::formats::FormatError;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// End of the run of ASCII letters and digits from `pos`.
std::size_t alnum_end(std::string_view name, std::size_t pos) {
  while (pos < name.size() && is_alnum(name[pos])) ++pos;
  return pos;
}

std::size_t digits_end(std::string_view name, std::size_t pos) {
  while (pos < name.size() && is_digit(name[pos])) ++pos;
  return pos;
}

// "." then "csv" at `pos`: any character but a line feed, then csv.
bool any_then_csv(std::string_view name, std::size_t pos) {
  return pos < name.size() && name[pos] != '\n' && name.substr(pos + 1, 3) == "csv";
}

// Two runs of letters and digits, each ended by '_', from `start`; returns the
// position after the second '_'.
std::optional<std::size_t> two_segments(std::string_view name, std::size_t start) {
  const std::size_t first = alnum_end(name, start);
  if (first == start || first >= name.size() || name[first] != '_') return std::nullopt;
  const std::size_t second = alnum_end(name, first + 1);
  if (second == first + 1 || second >= name.size() || name[second] != '_') return std::nullopt;
  return second + 1;
}

// "[a-zA-Z0-9]+_[a-zA-Z0-9]+_((0[1-9]|1[0-2])_\d{4}).csv", leftmost match,
// capture 1; for an ASCII name. The runs cannot hold '_', so each start has
// one way to match at most.
std::optional<std::string_view> ascii_period(std::string_view name) {
  for (std::size_t start = 0; start < name.size(); ++start) {
    const auto after = two_segments(name, start);
    if (!after) continue;
    const std::size_t p = *after;
    if (p + 8 > name.size()) continue;
    const std::string_view month = name.substr(p, 2);
    const bool month_ok = (month[0] == '0' && month[1] >= '1' && month[1] <= '9') ||
                          (month[0] == '1' && month[1] >= '0' && month[1] <= '2');
    if (!month_ok || name[p + 2] != '_') continue;
    if (digits_end(name, p + 3) < p + 7) continue;
    if (!any_then_csv(name, p + 7)) continue;
    return name.substr(p, 7);
  }
  return std::nullopt;
}

// "^[a-zA-Z0-9]+_([a-zA-Z0-9]+)_\d+_\d*.csv", capture 1; for an ASCII name.
std::optional<std::string_view> ascii_client(std::string_view name) {
  const auto after = two_segments(name, 0);
  if (!after) return std::nullopt;
  const std::size_t first = alnum_end(name, 0);
  const std::string_view client = name.substr(first + 1, *after - first - 2);
  const std::size_t digits = digits_end(name, *after);
  if (digits == *after || digits >= name.size() || name[digits] != '_') return std::nullopt;
  const std::size_t rest = digits + 1;
  // \d* gives back digits until ".csv" fits.
  for (std::size_t q = rest; q <= digits_end(name, rest); ++q) {
    if (any_then_csv(name, q)) return client;
  }
  return std::nullopt;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

const common::text::Regex& four_digits() {
  static const common::text::Regex regex("^\\p{Nd}{4}$", common::text::Regex::Subject::ValidUtf8);
  return regex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path(bytes);
  const auto header = common::formats::agenda::header_from_file_name(path);

  const std::string name = path.has_filename() ? path.filename().native() : std::string();
  if (!path.has_filename() || !common::text::is_valid_utf8(name)) {
    fuzz::check(!header && header.error().kind() == FormatError::Kind::AbrechnungszeitraumNotFound,
                "a missing or ill-formed name did not give AbrechnungszeitraumNotFound");
    return 0;
  }

  if (header) {
    const std::string& period = header->abrechnungszeitraum;
    fuzz::check(period.size() >= 7, "the period is too short");
    const std::string_view month = std::string_view(period).substr(0, 2);
    fuzz::check(month >= "01" && month <= "12" && is_digit(month[0]) && is_digit(month[1]),
                "the period's month is not 01 to 12");
    fuzz::check(period[2] == '_', "the period has no underscore after the month");
    fuzz::check(four_digits().matches(std::string_view(period).substr(3)),
                "the period's year is not four digits");
    fuzz::check(name.find(period) != std::string::npos, "the period is not in the name");

    const std::string& client = header->mandantennummer;
    fuzz::check(!client.empty(), "the client number is empty");
    for (const char c : client) fuzz::check(is_alnum(c), "the client number is not alphanumeric");
    const std::size_t first = alnum_end(name, 0);
    fuzz::check(first > 0, "the name does not start with a letter or digit");
    fuzz::check(name.compare(first, client.size() + 2, "_" + client + "_") == 0,
                "the client number is not the name's second part");
    fuzz::check(!header->title_line.has_value(), "a title line came from a name");
  }

  if (is_ascii(name)) {
    const auto period = ascii_period(name);
    const auto client = ascii_client(name);
    if (!period) {
      fuzz::check(
          !header && header.error().kind() == FormatError::Kind::AbrechnungszeitraumNotFound,
          "a name without a period did not give AbrechnungszeitraumNotFound");
    } else if (!client) {
      fuzz::check(!header && header.error().kind() == FormatError::Kind::MandantennummerNotFound,
                  "a name without a client number did not give MandantennummerNotFound");
    } else {
      fuzz::check(header.has_value(), "a well-formed name was rejected");
      fuzz::check(header->abrechnungszeitraum == *period, "the period differs");
      fuzz::check(header->mandantennummer == *client, "the client number differs");
    }
  }
  return 0;
}

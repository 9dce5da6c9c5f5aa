#include "script/disc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace kwb {

namespace {

// The date fields of `tm`; no zone offset, no hundredths.
DateTime datetime_of(const std::tm& tm) {
  DateTime d;
  d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  d.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  d.day = static_cast<std::uint8_t>(tm.tm_mday);
  d.hour = static_cast<std::uint8_t>(tm.tm_hour);
  d.minute = static_cast<std::uint8_t>(tm.tm_min);
  d.second = static_cast<std::uint8_t>(tm.tm_sec);
  return d;
}

}  // namespace

DateTime local_datetime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d = datetime_of(tm);
  d.hundredths = 0;
  // Whole hours of the zone's offset, truncated toward zero, in units of 15 minutes.
  const long hours = tm.tm_gmtoff / 3600;
  d.gmtOffset = static_cast<std::int8_t>(hours * 4);
  return d;
}

DateTime utc_datetime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return datetime_of(tm);
}

bool source_date_epoch(std::time_t& out) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return false;
  // At most 12 digits: beyond year 9999 no ISO 9660 date can hold it anyway.
  std::int64_t value = 0;
  int digits = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || ++digits > 12) return false;
    value = value * 10 + (*c - '0');
  }
  if (value > 253402300799) return false;  // 31/12/9999 23:59:59 UTC
  out = static_cast<std::time_t>(value);
  return true;
}

DateTime current_datetime() {
  std::time_t epoch = 0;
  if (source_date_epoch(epoch)) return utc_datetime(epoch);
  return local_datetime(std::time(nullptr));
}

void ScriptPlaces::add(const void* record, std::string_view script, std::int32_t line) {
  std::size_t index = scripts.size();
  for (std::size_t i = scripts.size(); i-- > 0;) {
    if (scripts[i] == script) {
      index = i;
      break;
    }
  }
  if (index == scripts.size()) {
    if (index > 255) return;  // places are kept for the first 256 script files
    scripts.emplace_back(script);
  }
  const std::uint32_t lineField =
      line < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int32_t>(line, 0xFFFFFF));
  records.push_back(record);
  places.push_back(static_cast<std::uint32_t>(index) << 24 | lineField);
}

void ScriptPlaces::finish() {
  // Sorted by an index whatever the order the records lie in, so that a parse makes the same
  // allocations however the heap placed its records.
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::less<const void*>()(records[a], records[b]);
  });
  std::vector<const void*> sortedRecords(records.size());
  std::vector<std::uint32_t> sortedPlaces(places.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sortedRecords[i] = records[order[i]];
    sortedPlaces[i] = places[order[i]];
  }
  records = std::move(sortedRecords);
  places = std::move(sortedPlaces);
}

bool ScriptPlaces::find(const void* record, std::string& script, std::int32_t& line) const {
  const auto at = std::lower_bound(records.begin(), records.end(), record,
                                   std::less<const void*>());
  if (at == records.end() || *at != record) return false;
  const std::uint32_t place = places[static_cast<std::size_t>(at - records.begin())];
  script = scripts[place >> 24];
  line = static_cast<std::int32_t>(place & 0xFFFFFF);
  return true;
}

}  // namespace kwb

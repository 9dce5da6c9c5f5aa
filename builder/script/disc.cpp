#include "script/disc.h"

#include <algorithm>
#include <functional>

namespace kwb {

DateTime local_datetime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  d.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  d.day = static_cast<std::uint8_t>(tm.tm_mday);
  d.hour = static_cast<std::uint8_t>(tm.tm_hour);
  d.minute = static_cast<std::uint8_t>(tm.tm_min);
  d.second = static_cast<std::uint8_t>(tm.tm_sec);
  d.hundredths = 0;
  // Whole hours of the zone's offset, truncated toward zero, in units of 15 minutes.
  const long hours = tm.tm_gmtoff / 3600;
  d.gmtOffset = static_cast<std::int8_t>(hours * 4);
  return d;
}

DateTime current_datetime() { return local_datetime(std::time(nullptr)); }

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
  // Records made one after the other mostly lie in ascending addresses: then nothing moves.
  if (std::is_sorted(records.begin(), records.end(), std::less<const void*>())) return;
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

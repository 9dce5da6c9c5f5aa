#include "script/disc.h"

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

}  // namespace kwb

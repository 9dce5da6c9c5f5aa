#include "script/disc.h"

#include <cstdint>
#include <cstdlib>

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

DateTime utc_datetime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  DateTime d;
  d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  d.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  d.day = static_cast<std::uint8_t>(tm.tm_mday);
  d.hour = static_cast<std::uint8_t>(tm.tm_hour);
  d.minute = static_cast<std::uint8_t>(tm.tm_min);
  d.second = static_cast<std::uint8_t>(tm.tm_sec);
  return d;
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

}  // namespace kwb

#include "script/disc.h"

#include <utility>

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

namespace kwb {
namespace {

void settle(TimeValue& t) {
  if (!t.given()) {
    t.kind = TimeValue::kGiven;
    t.value = 0;
  }
}

void settle_file_times(FileExtras& x) {
  settle(x.beginTimeS);
  settle(x.endTimeS);
  settle(x.beginTimeE);
  settle(x.endTimeE);
}

void settle_source_times(FileSourceExtras& x) {
  settle(x.beginTimeF);
  settle(x.endTimeF);
}

FileExtras settled_file_extras() {
  FileExtras x;
  settle_file_times(x);
  return x;
}

FileSourceExtras settled_source_extras() {
  FileSourceExtras x;
  settle_source_times(x);
  return x;
}

}  // namespace

const FileExtras& File::default_extras(bool timesSettled) {
  static const FileExtras fresh;
  static const FileExtras settled = settled_file_extras();
  return timesSettled ? settled : fresh;
}

FileExtras& File::edit_extras() {
  if (!extras_) {
    auto x = std::make_unique<FileExtras>();
    if (timesSettled_ != 0) settle_file_times(*x);
    extras_ = std::move(x);
  }
  return *extras_;
}

void File::settle_times() {
  timesSettled_ = 1;
  if (extras_) settle_file_times(*extras_);
}

const FileSourceExtras& FileSource::default_extras(bool timesSettled) {
  static const FileSourceExtras fresh;
  static const FileSourceExtras settled = settled_source_extras();
  return timesSettled ? settled : fresh;
}

FileSourceExtras& FileSource::edit_extras() {
  if (!extras_) {
    auto x = std::make_unique<FileSourceExtras>();
    if (timesSettled_ != 0) settle_source_times(*x);
    extras_ = std::move(x);
  }
  return *extras_;
}

void FileSource::settle_times() {
  timesSettled_ = 1;
  if (extras_) settle_source_times(*extras_);
}

}  // namespace kwb

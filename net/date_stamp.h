// Time for Date headers and message IDs from RFC 868 time servers, local time otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace norvane {

// Seconds since 1970 from a time server, 0 when none answered.
int64_t NetworkTime();
std::string DateText();

struct DateParts {
    int day = 0, month = 0, year = 0, weekday = 0, hour = 0, minute = 0, second = 0;
};
DateParts DatePartsOf(int64_t networkTime);
// The header text of given parts; withZone appends " GMT", otherwise zone is appended.
std::string FormatDateText(const DateParts& parts, bool fromServer, const std::string& localZone);

// A time server's count of seconds since 1900 as seconds since 1970. The count wraps in
// 2036; a count that would lie before 1970 belongs to the next era.
int64_t TimeFromServerCount(uint32_t secondsSince1900);
// The local date parts of a moment and the local zone as a numeric offset ("+0100").
DateParts LocalDateParts(int64_t secondsSince1970, std::string& zone);

void ResetTimeServerIndex();
// Tests ask fake time servers on a port of their own and fix the local clock; 0 and an
// empty function restore the real ones. ResetTimeServerIndex restores both as well.
void SetTimePortForTest(uint16_t port);
void SetWallClockForTest(std::function<int64_t()> secondsSince1970);

}  // namespace norvane

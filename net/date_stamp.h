// Time for Date headers and message IDs from RFC 868 time servers, local time otherwise.
#pragma once

#include <cstdint>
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

void ResetTimeServerIndex();

}  // namespace norvane

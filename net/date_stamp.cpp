// Date stamps: the network time from the time servers of NetInfo in rotation, the calendar
// date of a count of seconds, and the Date header text.
#include "net/date_stamp.h"

#include <time.h>

#include <cstdlib>
#include <utility>

#include "core/text.h"
#include "net/driver.h"

namespace norvane {

namespace {

constexpr uint16_t kTimePort = 37;
constexpr uint16_t kAnswerTimeoutSeconds = 1;
// 70 years with 17 leap days: 25567 days of 86400 seconds.
constexpr int64_t kSeconds1900To1970 = 2208988800;
constexpr int64_t kEra = int64_t{1} << 32;

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The empty entry 0 lets months 1 to 12 index directly and gives FormatDateText a blank name for a
// month out of range.
constexpr const char* kMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TimeState {
    // Kept between calls, so the next request starts with the server that answered last.
    int serverIndex = 1;  // 1..4
    uint16_t port = kTimePort;
    std::function<int64_t()> wallClock;
};

TimeState& Times() {
    static TimeState state;
    return state;
}

// Whole-number division that rounds toward minus infinity, so times before 1970 work too.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// For a positive b the result lies in 0..b-1: FloorMod(-1, 60) is 59, where % would give -1.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

std::string Two(int value) { return IntToTextPadded(value, 2); }

}  // namespace

int64_t TimeFromServerCount(uint32_t secondsSince1900) {
    int64_t t = static_cast<int64_t>(secondsSince1900) - kSeconds1900To1970;
    // Count 0 becomes -2208988800 + 4294967296 = 2085978496, a moment in 2036.
    return t < 0 ? t + kEra : t;
}

// Tries each of the four slots at most once, starting at the remembered one; an empty slot uses up
// an attempt without any waiting.
int64_t NetworkTime() {
    TimeState& s = Times();
    NetInfo& info = GetNetInfo();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t server = info.timeServers[s.serverIndex - 1];
        if (server != 0) {
            // Set before the exchange, so it names the last server tried even when that one gave
            // no answer.
            info.currentTimeServer = server;
            UdpSocket socket;
            if (UdpOpen(server, s.port, socket)) {
                const uint8_t request[4] = {0, 0, 0, 0};
                // Room for more than the answer, so that a longer datagram is seen to be
                // no answer instead of being cut to four bytes that look like one.
                uint8_t answer[64] = {};
                uint16_t length = 0;
                // The order matters: a failed send skips the wait, and length is compared only
                // after a receive has filled it. The result is kept so that the socket is closed
                // on both outcomes.
                bool answered = UdpSend(request, sizeof request, socket) &&
                                UdpReceive(answer, sizeof answer, kAnswerTimeoutSeconds, length,
                                           socket) &&
                                length == 4;
                UdpClose(socket);
                if (answered) {
                    // The count arrives high byte first. The casts keep a first byte of 128 or
                    // more from being shifted into the sign bit of an int.
                    uint32_t count = static_cast<uint32_t>(answer[0]) << 24 |
                                     static_cast<uint32_t>(answer[1]) << 16 |
                                     static_cast<uint32_t>(answer[2]) << 8 | answer[3];
                    return TimeFromServerCount(count);
                }
            }
        }
        // Moves 1, 2, 3, 4 and back to 1. A server that answers returns above and so keeps its
        // place.
        s.serverIndex = s.serverIndex % 4 + 1;
    }
    return 0;
}

DateParts DatePartsOf(int64_t networkTime) {
    DateParts p;
    // The parts stay all zero, and DateText takes year 0 as the sign that no server answered.
    if (networkTime == 0) return p;
    const int64_t t = networkTime;
    p.second = static_cast<int>(FloorMod(t, 60));
    p.minute = static_cast<int>(FloorMod(FloorDiv(t, 60), 60));
    p.hour = static_cast<int>(FloorMod(FloorDiv(t, 3600), 24));
    const int64_t days = FloorDiv(t, 86400);
    // Day 0, 1 January 1970, was a Thursday, index 4; day 3 gives 7 mod 7 = 0, Sunday.
    p.weekday = static_cast<int>(FloorMod(days + 4, 7));
    // The Gregorian date of a day count since 1970-01-01 (Julian day 2440588), counted in
    // 400-year eras that start on 1 March.
    const int64_t z = days + 719468;
    // 146097 is the number of days in 400 Gregorian years. Day 0 has z = 719468, which gives era 4
    // and dayOfEra 135080.
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // The corrections take out the leap days so that dividing by 365 yields 0 to 399: (135080 - 92
    // + 3 - 0) / 365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counted from March, each run of five months has 153 days, which makes the month a plain
    // division. Day 306 of the year gives index 10, and below that day 1 of month 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    p.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    p.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a year that began in March, so they need one more: 369 + 1600 + 1
    // = 1970.
    p.year = static_cast<int>(yearOfEra + era * 400 + (p.month <= 2 ? 1 : 0));
    return p;
}

std::string FormatDateText(const DateParts& parts, bool fromServer, const std::string& localZone) {
    // Values out of range fall back to entry 0, so neither name table is read past its ends.
    const int weekday = parts.weekday >= 0 && parts.weekday < 7 ? parts.weekday : 0;
    const int month = parts.month >= 1 && parts.month <= 12 ? parts.month : 0;
    std::string text = std::string(kDayNames[weekday]) + ", " + IntToText(parts.day) + " " +
                       kMonthNames[month] + " " + IntToTextPadded(parts.year, 4) + " " +
                       Two(parts.hour) + ":" + Two(parts.minute) + ":" + Two(parts.second);
    if (fromServer) return text + " GMT";
    return localZone.empty() ? text : text + " " + localZone;
}

DateParts LocalDateParts(int64_t secondsSince1970, std::string& zone) {
    const time_t t = static_cast<time_t>(secondsSince1970);
    tm local{};
    tzset();  // localtime_r need not look at TZ itself
    localtime_r(&t, &local);
    DateParts p;
    p.day = local.tm_mday;
    p.month = local.tm_mon + 1;
    p.year = local.tm_year + 1900;
    p.weekday = local.tm_wday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec;
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is taken from the whole offset and the digits from its absolute value, so -30
    // minutes becomes "-0030" and -210 becomes "-0330".
    const long absolute = std::labs(offsetMinutes);
    zone = std::string(offsetMinutes < 0 ? "-" : "+") + Two(static_cast<int>(absolute / 60)) +
           Two(static_cast<int>(absolute % 60));
    return p;
}

// Asks the network on every call, so with silent servers it can sit through four receive time-outs
// before it falls back to the local clock.
std::string DateText() {
    DateParts parts = DatePartsOf(NetworkTime());
    if (parts.year != 0) return FormatDateText(parts, true, "");
    const TimeState& s = Times();
    const int64_t now = s.wallClock ? s.wallClock() : static_cast<int64_t>(time(nullptr));
    std::string zone;
    parts = LocalDateParts(now, zone);
    return FormatDateText(parts, false, zone);
}

void ResetTimeServerIndex() { Times() = TimeState{}; }

void SetTimePortForTest(uint16_t port) { Times().port = port == 0 ? kTimePort : port; }

void SetWallClockForTest(std::function<int64_t()> secondsSince1970) {
    Times().wallClock = std::move(secondsSince1970);
}

}  // namespace norvane

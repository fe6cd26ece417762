// The display name and the address of a From-like header value. Shared with mail.
#pragma once

#include <string>
#include <string_view>

namespace norvane {

std::string DisplayName(std::string_view text);
std::string AddressPart(std::string_view text);

}  // namespace norvane

// The display name and the address of a From-like header value, for news and mail alike.
#pragma once

#include <string>
#include <string_view>

namespace norvane {

std::string DisplayName(std::string_view text);
std::string AddressPart(std::string_view text);

}  // namespace norvane

// The display name and the address of a From-like header value, for news and mail alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

std::string DisplayName(std::string_view text);
std::string AddressPart(std::string_view text);

// One recipient of a To or Cc list: its display name (unquoted, may be empty) and the
// address that goes into RCPT TO.
struct Mailbox {
    std::string name;
    std::string address;
};

// A To or Cc value parsed as an RFC 5322 address list: quoted names may hold commas,
// comments are dropped (the one after a bare address is its name), a group "name: a, b;"
// gives its members, empty pieces are skipped.
struct AddressList {
    std::vector<Mailbox> mailboxes;
    // The first piece that is no address, as typed; empty when every piece is one.
    std::string bad;
    bool Ok() const { return bad.empty(); }
    // Where the display names stand in the text (begin, end), so they can be encoded in place.
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> names;
};
AddressList ParseAddressList(std::string_view text);

// The sentence for a recipient that is no address.
std::string BadAddressMessage(std::string_view piece);

}  // namespace norvane

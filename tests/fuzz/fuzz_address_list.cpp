// To and Cc values as typed or received: the parser never crashes, every address it
// returns is one line taken from the text, and the name places lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace norvane;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const AddressList list = ParseAddressList(input);
    for (const Mailbox& mailbox : list.mailboxes) {
        // An address goes into RCPT TO: a line break in it would end the command.
        if (mailbox.address.empty()) std::abort();
        if (mailbox.address.find_first_of("\r\n") != std::string::npos) std::abort();
        if (input.find(mailbox.address) == std::string_view::npos) std::abort();
    }
    for (const AddressList::Span& span : list.names)
        if (span.begin > span.end || span.end > input.size()) std::abort();
    if (!list.Ok() && input.find(list.bad) == std::string_view::npos) std::abort();

    // The From-like helpers take the same untrusted text.
    (void)DisplayName(input);
    (void)AddressPart(input);
    return 0;
}

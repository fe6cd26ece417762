// Arbitrary bytes as a netrc file and as a base64 challenge: nothing may crash, every entry
// found is one the parser made, and base64 that decodes encodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/credentials.h"
#include "core/netrc.h"
#include "net/sasl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norvane;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::vector<NetrcEntry> entries = ParseNetrc(input);
    for (const char* host : {"news", "", "NEWS"}) {
        for (const char* user : {"", "fred"}) {
            const NetrcEntry* entry = FindNetrcEntry(entries, host, user);
            if (entry != nullptr &&
                (entry < entries.data() || entry >= entries.data() + entries.size())) {
                ::abort();
            }
        }
    }
    const Credentials completed = CompleteFromNetrc({"", ""}, "news", input);
    (void)completed;

    std::string decoded;
    if (Base64Decode(input, decoded) && Base64Encode(decoded) != input) ::abort();
    return 0;
}

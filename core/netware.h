// The NetWare identity step: login name, full name and mail directory from the workstation's
// NetWare shell, and the news rights from bindery group membership. Linux has no shell, so
// the platform shell answers "no connection"; tests script one through SetNetWareShell.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The bindery object types the identity step asks for.
inline constexpr uint16_t kBinderyUser = 0x0001;
inline constexpr uint16_t kBinderyGroup = 0x0002;

// Subfunctions of the bindery and connection services (function E3h).
inline constexpr uint8_t kGetConnectionInformation = 0x16;
inline constexpr uint8_t kGetBinderyObjectId = 0x35;
inline constexpr uint8_t kReadPropertyValue = 0x3D;

// The reply buffer: a length word (130, low byte first), 130 bytes of reply data, and the
// program's own read cursor behind them. The service sees only the first 132 bytes.
inline constexpr std::size_t kReplyBufferSize = 134;
inline constexpr std::size_t kReplyServiceSize = 132;
inline constexpr uint16_t kReplyDataCapacity = 130;
inline constexpr uint16_t kReplyReadLimit = 128;  // data bytes ever read

// What the program asks of the workstation's NetWare shell.
class NetWareShell {
public:
    virtual ~NetWareShell() = default;
    // Get Connection Number (function DCh): 0 when there is no shell or no login.
    virtual uint8_t ConnectionNumber() = 0;
    // Bindery and connection services (function E3h). request is the request buffer as
    // sent, length word first; reply is the service's part of the reply buffer, already
    // cleared with its length word set. Returns the completion code, 0 for success.
    virtual uint8_t Request(std::span<const uint8_t> request,
                            std::span<uint8_t, kReplyServiceSize> reply) = 0;
};

// nullptr restores the platform shell. The shell is not owned.
void SetNetWareShell(NetWareShell* shell);
NetWareShell& GetNetWareShell();

// A request buffer: the length word low byte first, then the subfunction and parameters,
// whose numbers go high byte first.
class NetWareRequest {
public:
    explicit NetWareRequest(uint8_t subfunction) { body_.push_back(subfunction); }
    NetWareRequest& AddByte(uint8_t value);
    NetWareRequest& AddWord(uint16_t value);
    NetWareRequest& AddName(std::string_view name);  // one length byte, then the characters
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<uint8_t> body_;
};

// A reply buffer with the program's read cursor; reads beyond the first 128 data bytes
// give 0.
class NetWareReply {
public:
    NetWareReply();
    std::span<uint8_t, kReplyServiceSize> ServiceBuffer() {
        return std::span<uint8_t, kReplyServiceSize>(buffer_.data(), kReplyServiceSize);
    }
    const std::array<uint8_t, kReplyBufferSize>& Buffer() const { return buffer_; }
    uint16_t Cursor() const;
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadLong();
    std::string ReadText(std::size_t width);

private:
    void SetCursor(uint16_t cursor);
    std::array<uint8_t, kReplyBufferSize> buffer_{};
};

// The four news rights computed from the bindery groups. No command consults them yet.
struct NewsRights {
    bool read = true;
    bool post = true;
    bool mail = true;
    bool subscribe = true;
    bool operator==(const NewsRights&) const = default;
};

struct NetWareIdentity {
    std::string loginName;      // lower-cased; empty without an identity
    std::string loginFullName;  // from the bindery property IDENTIFICATION
    bool onNetWare = false;
    NewsRights newsRights;
};
NetWareIdentity& GetNetWareIdentity();
void ResetNetWareIdentity();

// The operations on the shell.
uint8_t NetWareConnection();
struct ConnectionIdentityResult {
    uint8_t completion = 0;
    std::string idText;  // the object ID as 8 hexadecimal digits; empty on failure
    std::string name;
};
ConnectionIdentityResult ConnectionIdentity(uint8_t connection);
uint32_t BinderyObjectId(std::string_view name);
// Returns the completion code; on success reply holds the 128-byte value segment.
uint8_t ReadBinderyProperty(std::string_view objectName, std::string_view propertyName,
                            uint8_t segment, uint16_t objectType, NetWareReply& reply);
bool GroupExists(std::string_view group);
bool IsGroupMember(std::string_view user, std::string_view group);

// The identity step; LoadSettings calls it once `protect` and `programDir` are known. It
// sets mailDir, the login names, onNetWare and the news rights.
void DetectNetWareIdentity();

}  // namespace norvane

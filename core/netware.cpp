// The NetWare identity step and the request and reply layouts of the shell services.
#include "core/netware.h"

#include <iterator>

#include "core/settings.h"
#include "core/text.h"

namespace norvane {

namespace {

constexpr std::size_t kObjectNameField = 48;
constexpr std::size_t kPropertyValueField = 128;
// Segment numbers travel in one byte; a shell that never reports the end stops here.
constexpr int kLastPropertySegment = 255;
// Any value but 0 counts as failure for the callers here, so without a shell each service simply
// reports that nothing was found.
constexpr uint8_t kNoShellCompletion = 0xFF;

// Linux has no NetWare shell: there is never a connection.
class PlatformShell : public NetWareShell {
public:
    uint8_t ConnectionNumber() override { return 0; }
    uint8_t Request(std::span<const uint8_t>, std::span<uint8_t, kReplyServiceSize>) override {
        return kNoShellCompletion;
    }
};

// current starts out pointing at this object's own platform member, so a copy would point into the
// original. GetShellState keeps the single instance in place.
struct ShellState {
    PlatformShell platform;
    NetWareShell* current = &platform;
};

ShellState& GetShellState() {
    static ShellState state;
    return state;
}

// Sends the request in its framed form and lets the shell write straight into the reply's buffer.
// The return value is the completion code; the reply is worth reading only when it is 0.
uint8_t CallService(const NetWareRequest& request, NetWareReply& reply) {
    std::vector<uint8_t> bytes = request.Bytes();
    return GetNetWareShell().Request(bytes, reply.ServiceBuffer());
}

// The group names of the news rights, in the order they are queried and applied.
constexpr std::string_view kNewsGroups[] = {"NEWSREADERS", "NEWSPOSTERS", "NEWSMAILERS",
                                            "NEWSNOSUBS", "NEWSALL"};

// If none of the groups exists, the rights are not managed here and the defaults apply. As soon as
// one exists, the user starts with nothing and gains only what membership gives. A member of
// NEWSPOSTERS and NEWSNOSUBS first gets read, post and subscribe, then loses subscribe, and keeps
// read and post.
NewsRights ComputeNewsRights(std::string_view user) {
    bool anyGroup = false;
    for (std::string_view group : kNewsGroups) {
        if (GroupExists(group)) {
            anyGroup = true;
            break;
        }
    }
    if (!anyGroup) return NewsRights{};

    NewsRights rights{false, false, false, false};
    std::array<bool, std::size(kNewsGroups)> member{};
    for (std::size_t i = 0; i < member.size(); ++i) member[i] = IsGroupMember(user, kNewsGroups[i]);
    // Applied in the order of kNewsGroups: readers, posters, mailers, no subscribing, all.
    if (member[0]) rights = NewsRights{true, false, false, true};
    if (member[1]) rights.read = rights.post = rights.subscribe = true;
    if (member[2]) rights.read = rights.mail = rights.subscribe = true;
    if (member[3]) {
        rights.read = true;
        rights.subscribe = false;
    }
    // Comes last so that it overrides everything above, the loss of subscribing included.
    if (member[4]) rights = NewsRights{};
    return rights;
}

}  // namespace

// The shell is borrowed, not owned: it must stay alive until another is set. Null brings back the
// built-in one.
void SetNetWareShell(NetWareShell* shell) {
    ShellState& state = GetShellState();
    state.current = shell != nullptr ? shell : &state.platform;
}

NetWareShell& GetNetWareShell() { return *GetShellState().current; }

NetWareRequest& NetWareRequest::AddByte(uint8_t value) {
    body_.push_back(value);
    return *this;
}

// High byte first, so 0x0102 goes out as 01 02. The length that Bytes puts in front has the
// opposite order.
NetWareRequest& NetWareRequest::AddWord(uint16_t value) {
    body_.push_back(static_cast<uint8_t>(value >> 8));
    body_.push_back(static_cast<uint8_t>(value & 0xFF));
    return *this;
}

NetWareRequest& NetWareRequest::AddName(std::string_view name) {
    // The length must fit its one byte.
    std::string_view cut = name.substr(0, 255);
    body_.push_back(static_cast<uint8_t>(cut.size()));
    body_.insert(body_.end(), cut.begin(), cut.end());
    return *this;
}

// The prefix counts the body alone, not its own two bytes, and goes low byte first: a body of 300
// bytes (0x012C) starts with 2C 01.
std::vector<uint8_t> NetWareRequest::Bytes() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(body_.size() + 2);
    bytes.push_back(static_cast<uint8_t>(body_.size() & 0xFF));
    bytes.push_back(static_cast<uint8_t>(body_.size() >> 8));
    bytes.insert(bytes.end(), body_.begin(), body_.end());
    return bytes;
}

// The buffer opens with the room for data, low byte first, which the shell finds there when it is
// called. Cursor 1 stands for the first data byte, since ReadByte adds 1 and so skips the two
// length bytes.
NetWareReply::NetWareReply() {
    buffer_[0] = static_cast<uint8_t>(kReplyDataCapacity & 0xFF);
    buffer_[1] = static_cast<uint8_t>(kReplyDataCapacity >> 8);
    SetCursor(1);
}

// The read position is kept in the same buffer, in the two bytes right behind the part handed to
// the shell, low byte first.
uint16_t NetWareReply::Cursor() const {
    return static_cast<uint16_t>(buffer_[kReplyServiceSize] |
                                 (buffer_[kReplyServiceSize + 1] << 8));
}

void NetWareReply::SetCursor(uint16_t cursor) {
    buffer_[kReplyServiceSize] = static_cast<uint8_t>(cursor & 0xFF);
    buffer_[kReplyServiceSize + 1] = static_cast<uint8_t>(cursor >> 8);
}

uint8_t NetWareReply::ReadByte() {
    uint16_t cursor = Cursor();
    // Outside the readable range the answer is 0 and the cursor stays put, so reading on gives
    // zeros without end. Loops that stop at a zero, as in IsGroupMember, therefore finish even on
    // a full reply.
    if (cursor < 1 || cursor > kReplyReadLimit) return 0;
    uint8_t value = buffer_[cursor + 1u];
    SetCursor(static_cast<uint16_t>(cursor + 1));
    return value;
}

uint16_t NetWareReply::ReadWord() {
    // Read in a statement of its own: C++ does not fix which operand of | is evaluated first, and
    // two reads in one expression could swap the bytes.
    uint16_t high = ReadByte();
    return static_cast<uint16_t>((high << 8) | ReadByte());
}

uint32_t NetWareReply::ReadLong() {
    uint32_t high = ReadWord();
    return (high << 16) | ReadWord();
}

// All width bytes are consumed even after the terminating zero, so that the next field is read
// from its proper place. A 48-byte field holding ANN and zeros yields "ANN" and moves the cursor
// by 48. Whatever follows the first zero is dropped.
std::string NetWareReply::ReadText(std::size_t width) {
    std::string text;
    bool ended = false;
    for (std::size_t i = 0; i < width; ++i) {
        uint8_t c = ReadByte();
        if (c == 0) ended = true;
        if (!ended) text += static_cast<char>(c);
    }
    return text;
}

NetWareIdentity& GetNetWareIdentity() {
    static NetWareIdentity identity;
    return identity;
}

void ResetNetWareIdentity() { GetNetWareIdentity() = NetWareIdentity(); }

uint8_t NetWareConnection() { return GetNetWareShell().ConnectionNumber(); }

ConnectionIdentityResult ConnectionIdentity(uint8_t connection) {
    NetWareRequest request(kGetConnectionInformation);
    request.AddByte(connection);
    NetWareReply reply;
    ConnectionIdentityResult result;
    result.completion = CallService(request, reply);
    // On failure only the completion code is meaningful; the name and the ID text are left as
    // constructed.
    if (result.completion != 0) return result;
    uint32_t objectId = reply.ReadLong();
    // The value is not needed, but the read moves the cursor over its two bytes to the name.
    reply.ReadWord();  // object type
    result.name = reply.ReadText(kObjectNameField);
    result.idText = HexLong(objectId);
    return result;
}

// A failed call and an ID of 0 give the same answer, so 0 means "no such group" to GroupExists and
// IsGroupMember.
uint32_t BinderyObjectId(std::string_view name) {
    NetWareRequest request(kGetBinderyObjectId);
    request.AddWord(kBinderyGroup).AddName(name);
    NetWareReply reply;
    if (CallService(request, reply) != 0) return 0;
    return reply.ReadLong();
}

uint8_t ReadBinderyProperty(std::string_view objectName, std::string_view propertyName,
                            uint8_t segment, uint16_t objectType, NetWareReply& reply) {
    NetWareRequest request(kReadPropertyValue);
    request.AddWord(objectType).AddName(objectName).AddByte(segment).AddName(propertyName);
    // A fresh reply sets the capacity and the cursor again, so a caller may pass one that has
    // already been read.
    reply = NetWareReply();
    return CallService(request, reply);
}

bool GroupExists(std::string_view group) { return BinderyObjectId(group) != 0; }

// The group's name is first turned into its ID, because the user's property lists IDs. The
// property comes in numbered segments, asked for from 1 upwards until a call fails: with three
// segments, the fourth request ends the loop.
bool IsGroupMember(std::string_view user, std::string_view group) {
    uint32_t groupId = BinderyObjectId(group);
    if (groupId == 0) return false;
    bool member = false;
    // The counter is an int because a one-byte counter would wrap from 255 to 0 and never pass the
    // limit.
    for (int segment = 1; segment <= kLastPropertySegment; ++segment) {
        NetWareReply reply;
        if (ReadBinderyProperty(user, "GROUPS_I'M_IN", static_cast<uint8_t>(segment), kBinderyUser,
                                reply) != 0) {
            break;
        }
        // Every segment is read to its end, even after a match.
        for (uint32_t id = reply.ReadLong(); id != 0; id = reply.ReadLong()) {
            if (id == groupId) member = true;
        }
    }
    return member;
}

void DetectNetWareIdentity() {
    Settings& settings = GetSettings();
    NetWareIdentity& identity = GetNetWareIdentity();
    // Starting from an empty identity keeps a second call from leaving the name or rights of an
    // earlier one behind.
    identity = NetWareIdentity();

    uint8_t connection = NetWareConnection();
    // In protected mode disable_nw has no effect.
    if (!settings.protect && !IsNotSet(LookupOption("disable_nw"))) connection = 0;

    std::string idText;
    if (connection != 0) {
        ConnectionIdentityResult result = ConnectionIdentity(connection);
        idText = result.idText;
        identity.loginName = CutText(result.name);
    }
    // One test covers three cases: no connection and a failed query both leave the text empty, and
    // an ID of 0 is all zeros. Each finds no digit and takes the branch below.
    std::size_t firstDigit = idText.find_first_not_of('0');
    // An object ID of 0 names no user; its mail directory would be the shared mail root.
    if (firstDigit == std::string::npos) {
        identity.loginName.clear();
        settings.mailDir = DefaultMailDir();
        return;
    }

    identity.loginName = LowerCase(identity.loginName);
    // Leading zeros are dropped from the directory name, so an ID text of 0001002A gives
    // SYS:MAIL/1002A/.
    settings.mailDir = CutText("SYS:MAIL/" + idText.substr(firstDigit) + "/", kMailDirWidth);
    identity.onNetWare = true;

    // Needs the login name in its final, lower-case form, as that is the name the membership
    // queries send.
    identity.newsRights = ComputeNewsRights(identity.loginName);

    NetWareReply reply;
    // Only the first segment is asked for. If the property cannot be read, the full name stays as
    // the reset left it, and the identity remains valid.
    if (ReadBinderyProperty(identity.loginName, "IDENTIFICATION", 1, kBinderyUser, reply) == 0) {
        identity.loginFullName = reply.ReadText(kPropertyValueField);
    }
}

}  // namespace norvane

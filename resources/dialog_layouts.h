// The dialog resources of the frame, the busy dialogs and the Subscribe dialog, as data:
// captions, controls, ids and places in dialog units.
#pragma once

#include <vector>

namespace norvane {

struct DialogRect {
    int x, y, width, height;
};

struct ControlResource {
    int id;  // -1: a label
    const char* text;
    DialogRect rect;
};

struct DialogResource {
    const char* caption;
    DialogRect rect;
    std::vector<ControlResource> controls;
};

inline constexpr int kStatusControl = 200;
inline constexpr int kLabel = -1;

// SETUP_DLG: two lines on what it needs, each server with its security choice and its login,
// then the user's identity, then the two buttons, listed in the order Tab goes through them. 111,
// 114 and 117 are the security choices (None, STARTTLS, TLS) of the news, mail relay and POP
// servers.
// The button that tries the servers with the values typed, before they are taken.
inline constexpr int kSetupTestId = 120;
inline const DialogResource& SetupDialogResource() {
    static const DialogResource dialog = {
        "Norvane Setup",
        {33, 19, 263, 247},
        {
            {kLabel, "Name your news server; for mail also SMTP and POP.", {8, 2, 248, 8}},
            {kLabel, "User and full name sign what you post and send.", {8, 11, 248, 8}},
            {kLabel, "NNTP Host name", {8, 25, 64, 8}},
            {101, "", {72, 22, 184, 12}},
            {kLabel, "NNTP Security", {8, 37, 64, 8}},
            {111, "", {72, 34, 64, 12}},
            {kLabel, "NNTP Username", {8, 49, 64, 8}},
            {112, "", {72, 46, 64, 12}},
            {kLabel, "Password", {144, 49, 40, 8}},
            {113, "", {184, 46, 72, 12}},
            {kLabel, "SMTP Host name", {8, 61, 64, 8}},
            {102, "", {72, 58, 184, 12}},
            {kLabel, "SMTP Security", {8, 73, 64, 8}},
            {114, "", {72, 70, 64, 12}},
            {kLabel, "SMTP Username", {8, 85, 64, 8}},
            {115, "", {72, 82, 64, 12}},
            {kLabel, "Password", {144, 85, 40, 8}},
            {116, "", {184, 82, 72, 12}},
            {kLabel, "Site name", {8, 97, 64, 8}},
            {103, "", {72, 94, 184, 12}},
            {kLabel, "Organization", {8, 109, 64, 8}},
            {104, "", {72, 106, 184, 12}},
            {kLabel, "User name", {8, 121, 64, 8}},
            {105, "", {72, 118, 184, 12}},
            {kLabel, "Full name", {8, 133, 64, 8}},
            {106, "", {72, 130, 184, 12}},
            {kLabel, "Signature file name", {8, 145, 64, 8}},
            {107, "", {72, 142, 184, 12}},
            {kLabel, "POP Host name", {8, 157, 64, 8}},
            {108, "", {72, 154, 184, 12}},
            {kLabel, "POP Security", {8, 169, 64, 8}},
            {117, "", {72, 166, 64, 12}},
            {kLabel, "POP Username", {8, 181, 64, 8}},
            {109, "", {72, 178, 64, 12}},
            {kLabel, "Password", {144, 181, 40, 8}},
            {110, "", {184, 178, 72, 12}},
            {1, "&Ok", {18, 202, 32, 15}},
            {2, "&Cancel", {66, 202, 32, 15}},
            {kSetupTestId, "&Test", {114, 202, 32, 15}},
        },
    };
    return dialog;
}

inline const DialogResource& BusyDialogResource() {
    static const DialogResource dialog = {
        "Norvane", {84, 76, 162, 35}, {{kStatusControl, "", {15, 15, 136, 8}}}};
    return dialog;
}

inline const DialogResource& BusyAbortDialogResource() {
    static const DialogResource dialog = {
        "Norvane",
        {84, 76, 162, 35},
        {{kStatusControl, "", {15, 6, 136, 8}}, {2, "Cancel", {64, 18, 32, 14}}}};
    return dialog;
}

// SUBSCRIBE_DLG: the search fields 101 and 103 above the lists 102 and 104, and under each
// list the button that moves its selected group across (105, 106). The lists take what the
// dialog grows by.
inline const DialogResource& SubscribeDialogResource() {
    static const DialogResource dialog = {
        "Subscribe to News Groups",
        {20, 20, 264, 166},
        {
            {kLabel, "Search", {0, 12, 30, 12}},
            {101, "", {32, 12, 88, 12}},
            {kLabel, "Subscribed groups", {0, 26, 128, 8}},
            {102, "", {0, 36, 128, 108}},
            {kLabel, "Search", {136, 12, 30, 12}},
            {103, "", {168, 12, 88, 12}},
            {kLabel, "Unsubscribed groups", {136, 26, 128, 8}},
            {104, "", {136, 36, 128, 108}},
            {105, "&Unsubscribe", {0, 148, 56, 14}},
            {106, "&Subscribe", {136, 148, 56, 14}},
        },
    };
    return dialog;
}

}  // namespace norvane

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

// SETUP_DLG: each server with its security choice and its login, then the user's identity,
// then the two buttons, listed in the order Tab goes through them. 111, 114 and 117 are the
// security choices (None, STARTTLS, TLS) of the news, mail relay and POP servers.
inline const DialogResource& SetupDialogResource() {
    static const DialogResource dialog = {
        "Norvane Setup",
        {33, 19, 263, 225},
        {
            {kLabel, "NNTP Host name", {8, 3, 64, 8}},
            {101, "", {72, 0, 184, 12}},
            {kLabel, "NNTP Security", {8, 15, 64, 8}},
            {111, "", {72, 12, 64, 12}},
            {kLabel, "NNTP Username", {8, 27, 64, 8}},
            {112, "", {72, 24, 64, 12}},
            {kLabel, "Password", {144, 27, 40, 8}},
            {113, "", {184, 24, 72, 12}},
            {kLabel, "SMTP Host name", {8, 39, 64, 8}},
            {102, "", {72, 36, 184, 12}},
            {kLabel, "SMTP Security", {8, 51, 64, 8}},
            {114, "", {72, 48, 64, 12}},
            {kLabel, "SMTP Username", {8, 63, 64, 8}},
            {115, "", {72, 60, 64, 12}},
            {kLabel, "Password", {144, 63, 40, 8}},
            {116, "", {184, 60, 72, 12}},
            {kLabel, "Site name", {8, 75, 64, 8}},
            {103, "", {72, 72, 184, 12}},
            {kLabel, "Organization", {8, 87, 64, 8}},
            {104, "", {72, 84, 184, 12}},
            {kLabel, "User name", {8, 99, 64, 8}},
            {105, "", {72, 96, 184, 12}},
            {kLabel, "Full name", {8, 111, 64, 8}},
            {106, "", {72, 108, 184, 12}},
            {kLabel, "Signature file name", {8, 123, 64, 8}},
            {107, "", {72, 120, 184, 12}},
            {kLabel, "POP Host name", {8, 135, 64, 8}},
            {108, "", {72, 132, 184, 12}},
            {kLabel, "POP Security", {8, 147, 64, 8}},
            {117, "", {72, 144, 64, 12}},
            {kLabel, "POP Username", {8, 159, 64, 8}},
            {109, "", {72, 156, 64, 12}},
            {kLabel, "Password", {144, 159, 40, 8}},
            {110, "", {184, 156, 72, 12}},
            {1, "&Ok", {18, 180, 32, 15}},
            {2, "&Cancel", {66, 180, 32, 15}},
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

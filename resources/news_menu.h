// The menu NEWS_MENU and the accelerator table ACCELERATORS_1, as data: every popup, item,
// command id, mnemonic and separator, and every key with its command.
#pragma once

#include <cstdint>
#include <vector>

namespace norvane {

struct MenuItemResource {
    int id;            // 0: a separator
    const char* text;  // "&" before the mnemonic; "\t" before the shortcut text
};

struct MenuPopupResource {
    const char* title;
    std::vector<MenuItemResource> items;
};

inline constexpr int kSeparator = 0;

// Command ids of the frame and the framework.
inline constexpr int kCmdSetup = 101;
inline constexpr int kCmdReconnect = 102;
inline constexpr int kCmdExit = 103;
inline constexpr int kCmdSaveSettings = 104;
inline constexpr int kCmdFetchMail = 105;
inline constexpr int kCmdCopy = 201;
inline constexpr int kCmdFind = 211;      // Find in the viewer ("/")
inline constexpr int kCmdFindNext = 212;  // the next match (F3)
inline constexpr int kCmdFilterList = 202;
inline constexpr int kCmdZap = 301;
inline constexpr int kCmdFont = 302;
inline constexpr int kCmdDiscard = 303;
inline constexpr int kCmdInsertFolder = 304;
inline constexpr int kCmdDeleteFolder = 305;
inline constexpr int kCmdReadAll = 401;
inline constexpr int kCmdUnreadAll = 402;
inline constexpr int kCmdUnread20 = 403;
inline constexpr int kCmdUnread10 = 404;
inline constexpr int kCmdSubscribe = 405;
inline constexpr int kCmdUnsubscribe = 406;
inline constexpr int kCmdCatchUp = 407;
inline constexpr int kCmdSkipAll = 408;
inline constexpr int kCmdReply = 501;
inline constexpr int kCmdMail = 502;
inline constexpr int kCmdForward = 503;
inline constexpr int kCmdPost = 504;
inline constexpr int kCmdFollow = 505;
inline constexpr int kCmdCancelArticle = 506;
inline constexpr int kCmdToggle = 507;
inline constexpr int kCmdSkip = 508;
inline constexpr int kCmdSaveToFile = 509;
inline constexpr int kCmdAppendToFile = 510;
inline constexpr int kCmdSaveAttachment = 511;
inline constexpr int kCmdDeleteItem = 512;
inline constexpr int kCmdMoveItem = 513;
inline constexpr int kCmdCopyItem = 514;
inline constexpr int kCmdFullHeaders = 601;
inline constexpr int kCmdWordWrap = 602;
inline constexpr int kCmdRot13 = 603;
inline constexpr int kCmdFixedWidth = 611;  // the viewer in the fixed-pitch font
inline constexpr int kCmdZoomIn = 612;
inline constexpr int kCmdZoomOut = 613;
inline constexpr int kCmdZoomReset = 614;
inline constexpr int kCmdHelpIndex = 901;
inline constexpr int kCmdHelpKeyboard = 902;
inline constexpr int kCmdHelpCommands = 903;
inline constexpr int kCmdHelpProcedures = 904;
inline constexpr int kCmdHelpUsing = 905;
inline constexpr int kCmdAbout = 999;
inline constexpr int kCmdTile = 24336;
inline constexpr int kCmdCascade = 24337;

// Key commands of ACCELERATORS_1.
inline constexpr int kKeyF2 = 1001, kKeyF3 = 1002, kKeyF4 = 1003;
inline constexpr int kKeyF5 = 1004, kKeyF6 = 1005;
inline constexpr int kKeyF7 = 1006, kKeyF8 = 1007, kKeyF9 = 1008, kKeyF10 = 1009;
inline constexpr int kKeyInsert = 1020, kKeyDelete = 1021;
inline constexpr int kKeyCtrlU = 1100, kKeyCtrlS = 1101, kKeyCtrlT = 1102, kKeyCtrlP = 1103,
                     kKeyCtrlF = 1104, kKeyCtrlM = 1105, kKeyCtrlR = 1106;

// The position of the popup that lists the MDI windows ("&Window").
inline constexpr int kWindowMenuPosition = 7;

inline const std::vector<MenuPopupResource>& NewsMenu() {
    static const std::vector<MenuPopupResource> menu = {
        {"&File",
         {{101, "&Setup"},
          {102, "&Reconnect"},
          {104, "Sa&ve settings"},
          {105, "&Fetch mail"},
          {kSeparator, ""},
          {103, "E&xit"}}},
        {"&Edit",
         {{201, "&Copy"},
          {202, "&Filter list\tCtrl+Shift+F"},
          {kSeparator, ""},
          {211, "&Find...\t/"},
          {212, "Find &next\tF3"}}},
        {"&Special",
         {{302, "&Font"},
          {301, "&Zap all subscribed groups"},
          {303, "&Discard Unsubscribed groups"},
          {304, "&Insert Folder\tIns"},
          {305, "&Delete folder\tDel"}}},
        {"&Group",
         {{401, "&Read all"},
          {402, "Unread &all"},
          {403, "&Unread 20\t^U"},
          {404, "Unread &10"},
          {407, "&Catch up"},
          {kSeparator, ""},
          {405, "&Subscribe"},
          {406, "U&nsubscribe"}}},
        {"&Article",
         {{501, "&Reply\t^R"},
          {502, "&Mail\t^M"},
          {503, "F&orward"},
          {kSeparator, ""},
          {504, "&Post\t^P"},
          {505, "&Follow\t^F"},
          {506, "&Cancel"},
          {kSeparator, ""},
          {507, "&Toggle\t^T"},
          {508, "S&kip\t^S"},
          {kSeparator, ""},
          {509, "&Save to file"},
          {510, "&Append to file"},
          {511, "Save a&ttachment..."}}},
        {"&Mail", {{513, "&Move to folder..."}, {514, "&Copy to folder..."}}},
        {"&View",
         {{601, "&Full headers"},
          {602, "&Word wrap"},
          {603, "&Rot 13"},
          {kSeparator, ""},
          {611, "Fi&xed width"},
          {612, "Zoom &in\tCtrl++"},
          {613, "Zoom &out\tCtrl+-"},
          {614, "&Normal size\tCtrl+0"}}},
        {"&Window", {{24336, "&Tile"}, {24337, "&Cascade"}}},
        {"&Help",
         {{901, "&Index\tF1"},
          {902, "&Keyboard"},
          {903, "&Commands"},
          {904, "&Procedures"},
          {905, "&Using help"},
          {kSeparator, ""},
          {999, "&About..."}}},
    };
    return menu;
}

// Virtual key codes of the accelerator table.
inline constexpr int kVkInsert = 0x2D, kVkDelete = 0x2E, kVkF1 = 0x70;

struct AcceleratorResource {
    int virtualKey;  // VK_F1 = 0x70 ... VK_F10 = 0x79, letters by their capital
    bool control;
    int command;
    bool shift = false;
};

inline const std::vector<AcceleratorResource>& Accelerators1() {
    static const std::vector<AcceleratorResource> table = {
        {kVkF1, false, 901},      {kVkF1 + 1, false, 1001}, {kVkF1 + 2, false, 1002},
        {kVkF1 + 3, false, 1003}, {kVkF1 + 4, false, 1004}, {kVkF1 + 5, false, 1005},
        {kVkF1 + 6, false, 1006}, {kVkF1 + 7, false, 1007}, {kVkF1 + 8, false, 1008},
        {kVkF1 + 9, false, 1009}, {kVkInsert, false, 1020}, {kVkDelete, false, 1021},
        {'U', true, 1100},        {'S', true, 1101},        {'T', true, 1102},
        {'P', true, 1103},        {'F', true, 1104},        {'M', true, 1105},
        {'R', true, 1106},
        // The list filter from anywhere in the frame, the viewer too.
        {'F', true, kCmdFilterList, true},
    };
    return table;
}

// Keys of ACCELERATORS_1 that run a menu item's command as well: the News window takes F5
// for Toggle and F6 for Skip. The menu shows them beside the item.
struct MenuKeyAlias {
    int command;     // the menu item
    int keyCommand;  // the accelerator's command
};

inline const std::vector<MenuKeyAlias>& MenuKeyAliases() {
    static const std::vector<MenuKeyAlias> aliases = {
        {kCmdToggle, kKeyF5},
        {kCmdSkip, kKeyF6},
    };
    return aliases;
}

}  // namespace norvane

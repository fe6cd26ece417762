// MAIL_DLG and POST_DLG as data: captions, controls, ids and places in dialog units.
#pragma once

#include "resources/dialog_layouts.h"

namespace norvane {

// Control ids of the composition dialogs.
inline constexpr int kBodyEditorId = 199;
// Ids are unique only within one dialog: 104 is Send here but Summary in the post dialog, so a
// handler must know which dialog it serves.
inline constexpr int kMailToId = 101, kMailSubjectId = 102, kMailCcId = 103;
inline constexpr int kMailSendId = 104, kMailCancelId = 105;
inline constexpr int kPostNewsgroupsId = 101, kPostSubjectId = 102, kPostKeywordsId = 103,
                     kPostSummaryId = 104, kPostDistributionId = 105;
// These continue after the five post fields, so 105 is Distribution there and Cancel in the mail
// dialog.
inline constexpr int kPostPostId = 106, kPostCancelId = 107;
// Both layouts hold the Subject at the same id; Enter there goes straight to the text.
inline constexpr int kSubjectFieldId = 102;
// Renumbering either Subject alone stops the build instead of silently breaking the shared Enter
// handling.
static_assert(kMailSubjectId == kSubjectFieldId && kPostSubjectId == kSubjectFieldId);

// The layout is built on the first call and lives until the program ends, so callers may keep the
// reference. Labels sit 2 units below the top of their field, 7 against 5 in the To row.
inline const DialogResource& MailDialogResource() {
    static const DialogResource dialog = {
        "Mail Article",
        {16, 24, 318, 206},
        {
            {kLabel, "To", {0, 7, 24, 8}},
            {kMailToId, "", {32, 5, 224, 12}},
            {kLabel, "Subject", {0, 19, 24, 8}},
            {kMailSubjectId, "", {32, 17, 224, 12}},
            {kLabel, "Cc", {0, 31, 24, 8}},
            {kMailCcId, "", {32, 29, 224, 12}},
            {kMailSendId, "&Send", {272, 5, 32, 12}},
            {kMailCancelId, "&Cancel", {272, 29, 32, 12}},
            {kStatusControl, "", {33, 48, 224, 8}},
            {kBodyEditorId, "", {0, 60, 320, 149}},
        },
    };
    return dialog;
}

// Built once and shared, like the mail layout. The five field rows are 12 units apart, from 0 to
// 48, which puts the status line at 60 and the editor at 72; another row means moving both down.
inline const DialogResource& PostDialogResource() {
    static const DialogResource dialog = {
        "Post Article",
        {10, 13, 317, 213},
        {
            {kLabel, "Newsgroups", {0, 2, 46, 8}},
            {kPostNewsgroupsId, "", {48, 0, 224, 12}},
            {kLabel, "Subject", {0, 14, 46, 8}},
            {kPostSubjectId, "", {48, 12, 224, 12}},
            {kLabel, "Keywords", {0, 26, 46, 8}},
            {kPostKeywordsId, "", {48, 24, 224, 12}},
            {kLabel, "Summary", {0, 38, 46, 8}},
            {kPostSummaryId, "", {48, 36, 224, 12}},
            {kLabel, "Distribution", {0, 50, 46, 8}},
            {kPostDistributionId, "", {48, 48, 224, 12}},
            {kPostPostId, "&Post", {280, 12, 33, 14}},
            {kPostCancelId, "&Cancel", {280, 36, 32, 14}},
            {kStatusControl, "", {48, 60, 224, 8}},
            {kBodyEditorId, "", {0, 72, 320, 144}},
        },
    };
    return dialog;
}

}  // namespace norvane

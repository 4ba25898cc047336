// SPDX-License-Identifier: MIT
// What the windows tell the user about a picture file they could not open, or opened only in
// part: the reason in the window's language, from what the import reported and what the file
// system says about the file.
#pragma once

#include <QString>

#include "platform/decode_report.h"

namespace quelvane {

// The main window speaks Chinese whatever the locale; the compare window's texts follow it.
enum class ReportLanguage { Chinese, Translated };

// Why `path` gave no picture (missing, a folder, unreadable, empty, not a picture, pixels that
// do not decode, too large), in one sentence.
QString OpenFailureReason(const QString& path, const DecodeReport& report,
                          ReportLanguage language = ReportLanguage::Chinese);

// Why a picture is shown only in part, in one sentence; the decoder's own words, when it gave
// any, follow in brackets.
QString PartialPictureReason(const DecodeReport& report,
                             ReportLanguage language = ReportLanguage::Chinese);

}  // namespace quelvane

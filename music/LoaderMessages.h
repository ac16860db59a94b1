/*
 * The static failure texts of a tune load (MusicPlayer::lastError points at one of them).
 * The first group are the format's own refusals; the second group are the checks that keep
 * a load from reading past the image or handing the players data they cannot play.
 */
#pragma once

#include "lh5/LzhArchive.h"

// Refusals of the formats and the packed wrapper.
inline constexpr const char kMsgMallocCopy[] = "MALLOC Error";
// The archive's own refusals (unwrapping a packed tune) are the kLzhMsg* texts of
// lh5/LzhArchive.h: "MALLOC Failed !", "LH5 Depacking Error !", "LHARC Header truncated !", ...
inline constexpr const char kMsgYm4[] = "No more YM4! support. Use YM5! format.";
inline constexpr const char kMsgCheckString[] = "Not a valid YM format !";
inline constexpr const char kMsgUnknown[] = "Unknow YM format !";
inline constexpr const char kMsgMallocDeInterleave[] = "Malloc error in deInterleave()\n";

// Safety checks.
inline constexpr const char kMsgTooShort[] = "File too short !";
inline constexpr const char* kMsgTooLarge = kLzhMsgTooLarge;  // "File too large !"
inline constexpr const char kMsgTruncated[] = "File truncated !";
inline constexpr const char kMsgNoFrames[] = "No frames in file !";
inline constexpr const char kMsgFrameRate[] = "Invalid frame rate !";
inline constexpr const char kMsgVoiceCount[] = "Invalid voice count !";
inline constexpr const char kMsgSampleRate[] = "Invalid sample rate !";
inline constexpr const char kMsgMallocSamples[] = "MALLOC Error in samples";
inline constexpr const char kMsgNoTune[] = "LHARC archive holds no tune !";
// The member index asked for lies past the last tune (a bare image is one tune). Names the
// library's setting, which passes the index through.
inline constexpr const char kMsgMemberPastLast[] = "member is past the archive's last tune";
inline constexpr const char kMsgMallocTexts[] = "MALLOC Error in texts";
inline constexpr const char kMsgMallocTrackerDeInterleave[] =
    "Malloc error in trackerDeInterleave()\n";

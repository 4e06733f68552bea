#pragma once
// The program's numbered string table.

#include <string>

// Numbers of the strings the program loads.
inline constexpr int kAboutItemString = 101;     // "&About Kessor USB..."
inline constexpr int kDisconnectedString = 103;  // "Disconnected"
inline constexpr int kConnectedToString = 104;   // "Connected to "
inline constexpr int kTitleString = 124;         // the main window's title
inline constexpr int kProductString = 126;       // "Kessor USB Interface"
inline constexpr int kRightsString = 128;        // the rights notice
inline constexpr int kResetTotalQuestionString = 112;  // "Are you sure ... reset the Total Count?"
inline constexpr int kResetCaptionString = 113;        // "Reset"
inline constexpr int kUnlockString = 120;              // "Unlock"
inline constexpr int kLockString = 121;                // "Lock"
// "The instrument did not accept the %1. ..." (%1: the setting)
inline constexpr int kWriteRefusedString = 130;
// A write that ended without a refusal: "The %1 was not written: the
// instrument is not answering / was disconnected", or could not be built.
inline constexpr int kWriteUnansweredString = 131;
inline constexpr int kWriteDisconnectedString = 132;
inline constexpr int kWriteNotBuiltString = 133;
// A typed value its field cannot hold (%1 the setting, %2 the text, %3 the
// largest value that fits).
inline constexpr int kValueDoesNotFitString = 134;
// The status line while the Run page gets no readings (%1 the instrument,
// %2 the time of its last good reading), or none yet.
inline constexpr int kNoReadingSinceString = 135;
inline constexpr int kNoReadingString = 136;
// The status line while a settings page cannot read the settings (%1 the
// instrument).
inline constexpr int kSettingsUnreadString = 137;

// The string with the given number; empty when the table has none.
std::u16string LoadString(int id);

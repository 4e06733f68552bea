// The five tab pages: child dialogs stacked over the main window's tab strip.

#include "resources/dialog_templates.h"
#include "resources/template_sets.h"

using enum ControlKind;
using namespace style;

namespace {

inline constexpr uint32_t kField = kTabStop;
inline constexpr uint32_t kNarrowField = kTabStop | kDigitsOnly;
inline constexpr uint32_t kButton = kTabStop;
inline constexpr uint32_t kFirstRadio = kGroup | kTabStop;
inline constexpr uint32_t kLockText = kMultiline;

}  // namespace

std::span<const DialogTemplate> PageTemplates() {
  static const DialogTemplate templates[] = {
      // Connection page: the instrument list (names can be typed over), an
      // invisible serial-number button over the top-left corner, and a Wi-Fi
      // setup button that nothing shows.
      {kConnectionPage, DialogKind::Child, u"", 210, 95, u"MS Sans Serif", 14,
       {
           {1046, PushButton, u"S.N&o.", 11, 9, 10, 6, kOwnerDraw | kTabStop},
           {1034, ComboBox, u"", 15, 25, 177, 63, kDropDownEdit | kSorted | kVScroll | kTabStop},
           {-1, Static, u"Select an instrument from the list below:", 14, 15, 142, 8},
           {1060, PushButton, u"Connect", 161, 67, 35, 11, kButton},
           {1055, PushButton, u"Setup Wifi", 161, 10, 35, 11, kHidden | kButton},
           {1066, PushButton, u"?", 2, 27, 9, 6, kButton},
       }},

      // Run page: five live readings in one frame, the batch buttons in
      // another below it. The target editor 1232 lies over 1228.
      {kRunPage, DialogKind::Child, u"", 311, 225, u"Microsoft Sans Serif", 10,
       {
           {1231, Static, u"Status", 24, 27, 70, 8},
           {1224, Edit, u"", 104, 24, 128, 14, kField},
           {1229, Static, u"Batch Target", 24, 55, 70, 8},
           {1228, Edit, u"", 104, 52, 128, 14, kField},
           {1232, Edit, u"", 104, 52, 128, 14, kHidden | kField},
           {1230, PushButton, u"Unlock", 238, 52, 42, 14, kButton},
           {-1, Static, u"Batch Count", 24, 83, 70, 8},
           {1223, Edit, u"", 104, 80, 128, 14, kField},
           {1216, Static, u"Rate", 24, 111, 70, 8},
           {1227, Edit, u"", 104, 108, 128, 14, kField},
           {1217, Static, u"Total Count", 24, 139, 70, 8},
           {1225, Edit, u"", 104, 136, 128, 14, kField},
           {1221, PushButton, u"Start", 40, 181, 50, 14, kButton},
           {1182, PushButton, u"Reset", 130, 181, 50, 14, kButton},
           {1187, PushButton, u"Stop", 220, 181, 50, 14, kButton},
           {1222, GroupBox, u"", 10, 168, 291, 40},
           {-1, GroupBox, u"", 10, 8, 291, 152},
       }},

      // Batch page: scale mode, batch scale and batch count on the left;
      // total scale, prebatch and batch correction on the right; the lock
      // texts share one place at the bottom left, beside Apply and Undo.
      {kBatchPage, DialogKind::Child, u"", 325, 169, u"Microsoft Sans Serif", 10,
       {
           {1199, RadioButton, u"Multiply", 74, 12, 40, 10, kFirstRadio},
           {1200, RadioButton, u"Divide", 116, 12, 36, 10},
           {1145, Edit, u"", 74, 43, 78, 12, kField},
           {1148, Edit, u"", 74, 60, 20, 12, kNarrowField | kCentre},
           {1157, Edit, u"", 74, 96, 78, 12, kField},
           {1204, RadioButton, u"Up", 74, 115, 30, 10, kFirstRadio},
           {1205, RadioButton, u"Down", 116, 115, 36, 10},
           {1194, Edit, u"", 233, 15, 78, 12, kField},
           {1198, Edit, u"", 233, 32, 20, 12, kNarrowField | kCentre},
           {1151, Edit, u"", 233, 67, 78, 12, kField},
           {1202, RadioButton, u"Off", 233, 102, 30, 10, kFirstRadio},
           {1203, RadioButton, u"Auto", 275, 102, 36, 10},
           {1154, Edit, u"", 233, 117, 78, 12, kField},
           {1207, PushButton, u"Apply", 212, 147, 50, 14, kButton},
           {1208, PushButton, u"Undo", 268, 147, 50, 14, kButton},
           {1193, GroupBox, u"Total Scale", 166, 4, 152, 48},
           {1197, Static, u"Decimal Places", 173, 34, 58, 8},
           {1195, Static, u"Mul/Div", 173, 17, 58, 8},
           {1161, GroupBox, u"Batch Scale", 7, 32, 152, 48},
           {1171, Static, u"Decimal Places", 14, 62, 58, 8},
           {1174, Static, u"Mul/Div", 14, 45, 58, 8},
           {1164, GroupBox, u"Prebatch", 166, 56, 152, 30},
           {1185, Static, u"Prebatch Qty", 173, 69, 58, 8},
           {1177, GroupBox, u"Batch Correction", 166, 90, 152, 46},
           {1189, Static, u"Current Value", 173, 119, 58, 8},
           {1180, GroupBox, u"Batch Count", 7, 84, 152, 52},
           {1191, Static, u"Batch Qty", 14, 98, 58, 8},
           {1201, Static, u"Scale Mode", 14, 13, 58, 8},
           {1192, GroupBox, u"", 7, 4, 152, 24},
           {1206, Static, u"Batch Direction", 14, 116, 58, 8},
           {1218, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 144, 150, 18,
            kLockText},
           {1219, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 144, 150, 18,
            kLockText},
           {1221, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 144, 150,
            18, kLockText},
       }},

      // Rate page: the rate group (factor, decimal places and offset; two
      // alarm rows in frames of their own; update and wait time; digital
      // scaling) above the analogue output group (reference, full scale, and
      // the output mode buttons in two rows); lock texts at the bottom left.
      {kRatePage, DialogKind::Child, u"", 315, 247, u"Microsoft Sans Serif", 10,
       {
           {1215, Edit, u"", 77, 16, 56, 12, kField},
           {1179, Edit, u"", 195, 16, 18, 12, kNarrowField},
           {1217, Edit, u"", 249, 16, 45, 12, kField},
           {1085, Edit, u"", 77, 39, 56, 12, kField},
           {1087, RadioButton, u"Low", 141, 40, 30, 10, kFirstRadio},
           {1088, RadioButton, u"High", 175, 40, 32, 10},
           {1084, Edit, u"", 77, 69, 56, 12, kField},
           {1089, RadioButton, u"Low", 141, 70, 30, 10, kFirstRadio},
           {1090, RadioButton, u"High", 175, 70, 32, 10},
           {1086, ComboBox, u"", 77, 94, 56, 70, kDropDownEdit | kTabStop},
           {1018, Edit, u"", 195, 94, 18, 12, kNarrowField | kCentre},
           {1220, Edit, u"", 77, 112, 56, 12, kField},
           {1009, Edit, u"", 77, 148, 56, 12, kField},
           {1011, Edit, u"", 195, 148, 56, 12, kField},
           {1028, RadioButton, u"OFF", 21, 178, 60, 10, kFirstRadio},
           {1020, RadioButton, u"0 - 5V", 89, 178, 60, 10},
           {1021, RadioButton, u"1 - 5V", 157, 178, 60, 10},
           {1022, RadioButton, u"0 - 10V", 225, 178, 60, 10},
           {1023, RadioButton, u"2 - 10V", 21, 192, 60, 10},
           {1024, RadioButton, u"0 - 20mA", 89, 192, 60, 10},
           {1025, RadioButton, u"4 - 20mA", 157, 192, 60, 10},
           {1207, PushButton, u"Apply", 203, 226, 50, 14, kButton},
           {1208, PushButton, u"Undo", 258, 226, 50, 14, kButton},
           {1092, Static, u"Factor", 21, 18, 54, 8},
           {1218, Static, u"Decimal Places", 141, 18, 52, 8},
           {1216, Static, u"Offset", 221, 18, 26, 8},
           {1098, Static, u"Alarm 2", 21, 71, 54, 8},
           {1105, Static, u"Reference", 21, 150, 54, 8, kRight},
           {1106, Static, u"Fullscale", 141, 150, 52, 8, kRight},
           {1104, Static, u"Digital Scaling", 21, 114, 54, 8},
           {1103, Static, u"Wait Time (s)", 141, 96, 52, 8},
           {1095, Static, u"Alarm 1", 21, 41, 54, 8},
           {1101, Static, u"Update Time", 21, 96, 54, 8},
           {1214, GroupBox, u"Rate (Scaled Frequency)", 7, 4, 301, 128},
           {1096, GroupBox, u"", 14, 32, 287, 26},
           {1097, GroupBox, u"", 14, 62, 287, 26},
           {1162, GroupBox, u"Analogue Output", 7, 136, 301, 82},
           {1170, GroupBox, u"Mode", 14, 166, 287, 44},
           {1219, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 224, 150, 18,
            kLockText},
           {1222, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 224, 150,
            18, kLockText},
           {1221, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 224, 150, 18,
            kLockText},
       }},

      // Input page: input type on the left; on the right the sensitivity
      // trackbar with its value below and, beside it, Unlock and the live
      // readings of the adjustment. Created in the locked view: readings and
      // Reset Total hidden, trackbar disabled, no lock text shown.
      {kInputPage, DialogKind::Child, u"", 309, 161, u"Microsoft Sans Serif", 10,
       {
           {1209, GroupBox, u"Input Type", 7, 4, 110, 72},
           {1210, RadioButton, u"Standard Sensitivity", 14, 17, 92, 10, kFirstRadio},
           {1216, RadioButton, u"Medium Sensitivity", 14, 31, 92, 10},
           {1211, RadioButton, u"High Sensitivity", 14, 45, 92, 10},
           {1212, RadioButton, u"Reed Contact", 14, 59, 92, 10},
           {1208, GroupBox, u"Input Sensitivity", 124, 4, 178, 122},
           {1207, Trackbar, u"", 134, 16, 24, 86, kVertical | kTicks | kDisabled | kTabStop},
           {1206, Edit, u"", 132, 106, 28, 12, kField | kCentre},
           {1176, PushButton, u"Unlock", 170, 16, 50, 14, kButton},
           {1204, Static, u"Scaled Rate", 170, 40, 44, 8, kHidden},
           {1181, Edit, u"", 216, 38, 78, 12, kHidden | kField},
           {1205, Static, u"Freq (Hz)", 170, 58, 44, 8, kHidden},
           {1186, Edit, u"", 216, 56, 78, 12, kHidden | kField},
           {1213, Static, u"Total", 170, 76, 44, 8, kHidden},
           {1187, Edit, u"", 216, 74, 78, 12, kHidden | kField},
           {1177, PushButton, u"Reset Total", 216, 92, 50, 14, kHidden | kButton},
           {1214, PushButton, u"Apply", 196, 138, 50, 14, kButton},
           {1215, PushButton, u"Undo", 252, 138, 50, 14, kButton},
           {1223, Static, u"Control not enabled. \nConnect Ctrl to 0V to unlock.", 7, 136, 150, 18,
            kHidden | kLockText},
           {1224, Static, u"Set mode is active on display. \nExit on display to unlock", 7, 136, 150,
            18, kHidden | kLockText},
           {1225, Static, u"Batch in progress. \nEnd or reset batch to unlock.", 7, 136, 150, 18,
            kHidden | kLockText},
       }},
  };
  return templates;
}

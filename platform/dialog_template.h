#pragma once
// A dialog as data: its size and font, and its controls by numeric id, kind,
// text, position and size in dialog units, and style. The dialog framework
// builds windows from these; resources/ holds every dialog of the program.

#include <cstdint>
#include <vector>

enum class ControlKind {
  Static,      // a text label
  Icon,        // a static picture of an icon; text names the icon ("145")
  Edit,        // single-line edit field
  PushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  ComboBox,
  Trackbar,
  TabControl,
};

// Style flags of a control (several may be combined).
namespace style {
inline constexpr uint32_t kHidden = 1u << 0;        // not visible at creation
inline constexpr uint32_t kDisabled = 1u << 1;      // disabled at creation
inline constexpr uint32_t kTabStop = 1u << 2;
inline constexpr uint32_t kGroup = 1u << 3;         // first control of a group (radio groups)
inline constexpr uint32_t kDefault = 1u << 4;       // default push button
inline constexpr uint32_t kOwnerDraw = 1u << 5;     // push button drawn by its dialog (may draw nothing)
inline constexpr uint32_t kNoPrefix = 1u << 6;      // static text: '&' is not a mnemonic
inline constexpr uint32_t kPassword = 1u << 7;      // edit: masked
inline constexpr uint32_t kDigitsOnly = 1u << 8;    // edit: only digits can be typed
inline constexpr uint32_t kCentre = 1u << 9;        // edit or static: text centred
inline constexpr uint32_t kReadOnly = 1u << 10;     // edit
inline constexpr uint32_t kMultiline = 1u << 11;    // static or edit: several lines
inline constexpr uint32_t kDropDownList = 1u << 12; // combo box: list only
inline constexpr uint32_t kDropDownEdit = 1u << 13; // combo box: list with an edit field
inline constexpr uint32_t kSorted = 1u << 14;       // combo box: entries kept sorted
inline constexpr uint32_t kVScroll = 1u << 15;      // combo box: vertical scroll bar in the list
inline constexpr uint32_t kVertical = 1u << 16;     // trackbar: vertical
inline constexpr uint32_t kTicks = 1u << 17;        // trackbar: tick marks
inline constexpr uint32_t kRight = 1u << 18;        // static: text right-aligned
inline constexpr uint32_t kBorder = 1u << 19;       // static: sunken frame
inline constexpr uint32_t kLeftText = 1u << 20;     // check box: text left of the box
inline constexpr uint32_t kNoFrame = 1u << 21;      // dialog: popup without caption or border
}  // namespace style

// The id that templates give a dialog's OK push button.
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char16_t* text;  // caption or initial text; u"" for none
  int x, y, width, height;  // dialog units
  uint32_t styles = 0;
  int textLimit = 0;  // edit: most characters accepted; 0 for no limit
};

enum class DialogKind {
  Popup,  // a top-level window with caption (main window, modal dialogs)
  Child,  // a page placed inside another window, no caption or frame
};

struct DialogTemplate {
  int id;
  DialogKind kind;
  const char16_t* caption;
  int width, height;  // dialog units
  const char16_t* fontName;
  int fontPoints;
  std::vector<ControlTemplate> controls;
  uint32_t styles = 0;  // dialog flags from style:: (kNoFrame)
};

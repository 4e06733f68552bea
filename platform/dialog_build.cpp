// Building a dialog's window and controls from its template, with sizes in
// dialog units converted from the dialog font as the original platform does.

#include <QButtonGroup>
#include <map>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "platform/dialog.h"
#include "platform/dialog_widgets.h"

namespace {

std::function<QIcon(int)>& IconProvider() {
  static std::function<QIcon(int)> provider;
  return provider;
}

// The templates name Windows fonts; where they are not installed the font
// matcher puts the system's sans serif in their place.
QFont DialogFont(const DialogTemplate& t) {
  QFont font(QString::fromStdU16String(t.fontName));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 8);
  return font;
}

// The dialog base units of a font: the average width of the 52 letters, as
// the original platform measures it, and the line height. Measured once per
// font: several dialogs share one.
QSizeF BaseUnits(const QFont& font) {
  static std::map<QString, QSizeF> measured;
  QSizeF& base = measured[font.key()];
  if (base.isEmpty()) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    base = QSizeF((letters / 26 + 1) / 2, metrics.height());
  }
  return base;
}

bool IsDigitKey(const QKeyEvent* key) {
  QString text = key->text();
  return text.isEmpty() || !text.at(0).isPrint() || text.at(0).isDigit();
}

// A static's '&' marks a mnemonic for the control after it; "&&" is an '&'.
QString WithoutMnemonic(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

Qt::FocusPolicy FocusPolicyFor(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::Icon:
    case ControlKind::GroupBox:
      return Qt::NoFocus;
    default:
      // Tab stops take the focus by key and click; other controls by click.
      return c.styles & style::kTabStop ? Qt::StrongFocus : Qt::ClickFocus;
  }
}

}  // namespace

// Focus changes, digits-only keys and owner drawing of a dialog's controls.
class ControlEvents : public QObject {
 public:
  ControlEvents(Dialog& dialog, int id, uint32_t styles) : QObject(nullptr), dialog_(dialog), id_(id), styles_(styles) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // The dialog hears of a focus change once the control has taken it
      // in: a handler that moves the focus on then leaves no caret behind
      // in a field the control's own focus-in would have lit afterwards.
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        watched->event(event);
        dialog_.OnFocus(id_, event->type() == QEvent::FocusIn);
        return true;
      case QEvent::KeyPress:
        // Digits-only fields refuse other typed characters; pasting is not stopped.
        return (styles_ & style::kDigitsOnly) && !IsDigitKey(static_cast<QKeyEvent*>(event));
      case QEvent::Paint:
        if (!(styles_ & style::kOwnerDraw)) return false;
        {
          auto* widget = static_cast<QWidget*>(watched);
          QPainter painter(widget);
          dialog_.OnDrawItem(id_, painter, widget->rect());
        }
        return true;
      default:
        return false;
    }
  }

 private:
  Dialog& dialog_;
  int id_;
  uint32_t styles_;
};

void Dialog::SetIconProvider(std::function<QIcon(int)> provider) { IconProvider() = std::move(provider); }

QRect Dialog::DialogUnitsToPixels(int x, int y, int width, int height) const {
  auto px = [](int units, double base, int divisor) { return static_cast<int>(units * base / divisor + 0.5); };
  return QRect(px(x, baseX_, 4), px(y, baseY_, 8), px(width, baseX_, 4), px(height, baseY_, 8));
}

bool Dialog::Build(QWidget* window) {
  window_ = window;
  QFont font = DialogFont(template_);
  window->setFont(font);
  QSizeF base = BaseUnits(font);
  baseX_ = base.width();
  baseY_ = base.height();
  window->resize(DialogUnitsToPixels(0, 0, template_.width, template_.height).size());
  window->setWindowTitle(QString::fromStdU16String(template_.caption));

  RadioGroup* group = nullptr;
  QLabel* pendingBuddy = nullptr;
  for (const ControlTemplate& c : template_.controls) {
    QString text = QString::fromStdU16String(c.text);
    QWidget* widget = nullptr;
    switch (c.kind) {
      case ControlKind::Static: {
        auto* label = new QLabel(window);
        label->setWordWrap(true);
        label->setAlignment((c.styles & style::kCentre ? Qt::AlignHCenter
                             : c.styles & style::kRight ? Qt::AlignRight
                                                        : Qt::AlignLeft) |
                            Qt::AlignTop);
        if (c.styles & style::kBorder) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (c.styles & style::kNoPrefix) {
          label->setText(text);
        } else {
          label->setText(WithoutMnemonic(text));
          if (text.contains('&')) pendingBuddy = label;
        }
        widget = label;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(window);
        QRect r = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
        if (IconProvider()) label->setPixmap(IconProvider()(text.toInt()).pixmap(r.size()));
        widget = label;
        break;
      }
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, window);
        if (c.styles & style::kCentre) edit->setAlignment(Qt::AlignCenter);
        if (c.styles & style::kPassword) edit->setEchoMode(QLineEdit::Password);
        if (c.styles & style::kReadOnly) edit->setReadOnly(true);
        if (c.textLimit > 0) edit->setMaxLength(c.textLimit);
        connect(edit, &QLineEdit::textEdited, this, [this, id = c.id] { NotifyControl(id, Notify::EditChanged); });
        widget = edit;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(text, window);
        if (c.styles & style::kDefault) button->setDefault(true);
        if (c.styles & style::kOwnerDraw) button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, id = c.id] { NotifyControl(id, Notify::Clicked); });
        widget = button;
        break;
      }
      case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, window);
        if (c.styles & style::kLeftText) box->setLayoutDirection(Qt::RightToLeft);
        connect(box, &QCheckBox::clicked, this, [this, id = c.id] { NotifyControl(id, Notify::Clicked); });
        widget = box;
        break;
      }
      case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, window);
        if (!group || (c.styles & style::kGroup)) {
          auto owned = std::make_unique<RadioGroup>(RadioGroup{c.id, {}, new QButtonGroup(window)});
          group = owned.get();
          groups_.push_back(std::move(owned));
        }
        group->buttons->addButton(radio, static_cast<int>(group->ids.size()));
        group->ids.push_back(c.id);
        connect(radio, &QRadioButton::clicked, this, [this, id = c.id] { NotifyControl(id, Notify::Clicked); });
        widget = radio;
        break;
      }
      case ControlKind::GroupBox:
        widget = new QGroupBox(text, window);
        break;
      case ControlKind::ComboBox: {
        auto* combo = new NotifyingCombo(window, [this, id = c.id](Notify code) { NotifyControl(id, code); });
        combo->sorted = (c.styles & style::kSorted) != 0;
        combo->setEditable((c.styles & style::kDropDownEdit) != 0);
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (combo->lineEdit()) {
          // The edit field holds free text: neither completing it from the
          // list nor leaving or confirming it may choose an entry. Only the
          // list itself (a click, the arrow keys) changes the selection.
          combo->setCompleter(nullptr);
          disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
          disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
          if (c.textLimit > 0) combo->lineEdit()->setMaxLength(c.textLimit);
          connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                  [this, id = c.id] { NotifyControl(id, Notify::EditChanged); });
        }
        connect(combo, qOverload<int>(&QComboBox::activated), this,
                [this, id = c.id] { NotifyControl(id, Notify::SelectionChanged); });
        widget = combo;
        break;
      }
      case ControlKind::Trackbar: {
        bool vertical = (c.styles & style::kVertical) != 0;
        auto* slider = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, window);
        slider->setInvertedAppearance(vertical);  // the lowest position at the top
        slider->setInvertedControls(vertical);
        if (c.styles & style::kTicks) slider->setTickPosition(QSlider::TicksBothSides);
        connect(slider, &QSlider::valueChanged, this, [this, id = c.id](int position) { OnScroll(id, position); });
        widget = slider;
        break;
      }
      case ControlKind::TabControl: {
        auto* strip = new TabStrip(window, [this, id = c.id] { return OnTabChanging(id); });
        connect(strip->bar(), &QTabBar::currentChanged, this,
                [this, id = c.id] { NotifyControl(id, Notify::SelectionChanged); });
        widget = strip;
        break;
      }
    }
    if (c.kind != ControlKind::RadioButton) group = nullptr;
    if (pendingBuddy && widget != pendingBuddy && c.kind != ControlKind::Static) {
      pendingBuddy->setBuddy(widget);
      pendingBuddy = nullptr;
    }
    widget->setGeometry(DialogUnitsToPixels(c.x, c.y, c.width, c.height));
    if (c.kind == ControlKind::ComboBox) {  // the template height includes the open list
      widget->resize(widget->width(), std::min(widget->height(), widget->sizeHint().height()));
    }
    if (c.kind == ControlKind::GroupBox) widget->lower();
    widget->setFocusPolicy(FocusPolicyFor(c));
    widget->setVisible(!(c.styles & style::kHidden));
    widget->setEnabled(!(c.styles & style::kDisabled));
    auto* filter = new ControlEvents(*this, c.id, c.styles);
    filter->setParent(widget);
    widget->installEventFilter(filter);
    controls_[c.id] = widget;
    order_.push_back(c.id);
  }
  return true;
}

// The dialog hears of every opening; the list itself only opens where the
// box can be seen.
void NotifyingCombo::showPopup() {
  notify_(Notify::DropDown);
  if (isVisible()) QComboBox::showPopup();
}

void NotifyingCombo::hidePopup() {
  QComboBox::hidePopup();
  notify_(Notify::CloseUp);
}

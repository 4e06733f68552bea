#include "resources/dialog_templates.h"

#include "resources/template_sets.h"

namespace {

const std::vector<const DialogTemplate*>& Everything() {
  static const std::vector<const DialogTemplate*> all = [] {
    std::vector<const DialogTemplate*> list;
    for (auto set : {MainWindowTemplates(), PageTemplates(), PopupTemplates(), WifiTemplates()}) {
      for (const DialogTemplate& t : set) list.push_back(&t);
    }
    return list;
  }();
  return all;
}

}  // namespace

std::vector<const DialogTemplate*> AllDialogTemplates() { return Everything(); }

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate* t : Everything()) {
    if (t->id == id) return t;
  }
  return nullptr;
}

#pragma once
// The dialog templates by file; dialog_templates.cpp joins them.

#include <span>

#include "platform/dialog_template.h"

std::span<const DialogTemplate> MainWindowTemplates();  // main window, About box
std::span<const DialogTemplate> PageTemplates();        // the five tab pages
std::span<const DialogTemplate> PopupTemplates();       // serial number, help popups
std::span<const DialogTemplate> WifiTemplates();        // Wi-Fi setup

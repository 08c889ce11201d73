// The window's fonts and colours, in one place: every tab and dialog takes them from here so
// that a change of look is one edit. Fonts are Tk font descriptions (family, size, style);
// colours are Tk colour names.
#pragma once

#include "ui/tk.h"

namespace qv::style {

// Titles of tabs and sections.
inline tk::Obj title_font() { return tk::Obj::list({"Segoe UI", 12, "bold"}); }
// Status texts, counts and summaries.
inline tk::Obj bold_font() { return tk::Obj::list({"Segoe UI", 10, "bold"}); }
// Message text boxes (what the user pastes, what the parser answers).
inline tk::Obj text_font() { return tk::Obj::list({"Consolas", 10}); }
// The log pane.
inline tk::Obj log_font() { return tk::Obj::list({"Consolas", 9}); }
// The phrase lists.
inline tk::Obj list_font() { return tk::Obj::list({"Consolas", 11}); }

// Explanations under a title.
inline constexpr const char* kBlurb = "#555";
// Hints beside a field.
inline constexpr const char* kHint = "#777";
// Examples and usage notes, fainter than hints.
inline constexpr const char* kFaint = "#999";
// A tab's message line: what the last action did; why an action was refused or failed.
inline constexpr const char* kMessage = "#0a7";
inline constexpr const char* kRefusal = "#b00";
inline constexpr const char* kLink = "#06c";
inline constexpr const char* kWarning = "#a60";
// The status bar: not connected, connected but not copying, copying.
inline constexpr const char* kStatusOff = "#b00";
inline constexpr const char* kStatusConnected = "#c80";
inline constexpr const char* kStatusCopying = "#0a0";
// Plain lists (the phrase tabs).
inline constexpr const char* kListBackground = "white";
inline constexpr const char* kListForeground = "black";
inline constexpr const char* kSelectedBackground = "#2563eb";
inline constexpr const char* kSelectedForeground = "white";

}  // namespace qv::style

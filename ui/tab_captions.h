// The notebook's tab captions, fitted to its width whenever that changes, so that each caption
// stays whole. Tried in order until they fit: as built; without the theme's padding; without
// the blanks around each caption; then a smaller font, down to 9 pixels.
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/tab_services.h"
#include "ui/tabs.h"
#include "ui/tk.h"

namespace qv {

class TabCaptions {
 public:
  // Gives the tabs of `notebook` a font of their own and refits `tabs`' captions on every
  // change of its width. The binding's command goes into `commands`, owned by the window
  // beside this object.
  TabCaptions(tk::Tk& tk, Commands& commands, std::string notebook,
              const std::vector<TabEntry>& tabs);
  TabCaptions(const TabCaptions&) = delete;
  TabCaptions& operator=(const TabCaptions&) = delete;

  // Makes every tab caption fit a notebook `width` pixels wide.
  void fit(int width);

 private:
  // The theme's padding left of a caption, in pixels.
  int padding_x() const;

  // The named font of the tab captions.
  static constexpr const char* kFont = "QvTabFont";

  tk::Tk& tk_;
  const std::string notebook_;
  const std::vector<TabEntry>& tabs_;
  // The font's size as the theme gave it, the theme's caption padding, and the notebook width
  // the captions were last fitted to.
  int font_size_ = 0;
  std::string padding_;
  int fitted_width_ = 0;
};

}  // namespace qv

#include "ui/tab_captions.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/text.h"
#include "ui/widgets.h"

namespace qv {

TabCaptions::TabCaptions(tk::Tk& tk, Commands& commands, std::string notebook,
                         const std::vector<TabEntry>& tabs)
    : tk_(tk), notebook_(std::move(notebook)), tabs_(tabs) {
  // The captions shrink with the window so that each stays whole; %w is Tk's own field.
  std::vector<tk::Obj> create = {"font", "create", kFont};
  for (const std::string& word : list_texts(tk_.call({"font", "actual", "TkDefaultFont"}))) {
    create.emplace_back(word);
  }
  tk_.call(create);
  font_size_ = std::stoi(tk_.text({"font", "actual", kFont, "-size"}));
  tk_.call({"ttk::style", "configure", "TNotebook.Tab", "-font", kFont});
  padding_ = tk_.text({"ttk::style", "lookup", "TNotebook.Tab", "-padding"});
  tk_.call({"bind", notebook_, "<Configure>", commands.add([this](const tk::Tk::Args& a) {
              if (a.size() == 1) fit(std::atoi(a[0].c_str()));
            }) + " %w"});
}

void TabCaptions::fit(int width) {
  if (width <= 1 || width == fitted_width_) return;
  fitted_width_ = width;
  // Tried in order until the captions fit: as built; without the theme's padding; without
  // the blanks around each caption (they are padding too); then a smaller font, to 9 pixels.
  // A font size in Tk is in points when positive and in pixels when negative.
  struct Fit {
    bool trimmed;
    int size;
    bool padded;
  };
  std::vector<Fit> fits = {
      {false, font_size_, true}, {false, font_size_, false}, {true, font_size_, false}};
  const int pixels =
      font_size_ < 0
          ? -font_size_
          : static_cast<int>(std::lround(font_size_ * std::stod(tk_.text({"tk", "scaling"}))));
  for (int px = pixels - 1; px >= 9; --px) fits.push_back({true, -px, false});
  const tk::Obj family = tk_.call({"font", "actual", kFont, "-family"});
  const auto caption = [](const TabEntry& tab, bool trimmed) {
    return trimmed ? std::string(qv::trimmed(tab.caption)) : std::string(tab.caption);
  };
  Fit chosen = fits.back();
  for (const Fit& fit : fits) {
    const tk::Obj font = tk::Obj::list({family, fit.size});
    // Each tab adds its padding on both sides and a border of 2 pixels on both sides.
    int needed = 8;
    for (const TabEntry& tab : tabs_) {
      needed += std::stoi(tk_.text({"font", "measure", font, caption(tab, fit.trimmed)})) + 4 +
                (fit.padded ? 2 * padding_x() : 0);
    }
    if (needed <= width) {
      chosen = fit;
      break;
    }
  }
  tk_.call({"font", "configure", kFont, "-size", chosen.size});
  tk_.call({"ttk::style", "configure", "TNotebook.Tab", "-padding",
            chosen.padded ? tk::Obj(padding_) : tk::Obj::list({0, 2})});
  for (size_t i = 0; i < tabs_.size(); ++i) {
    tk_.call({notebook_, "tab", static_cast<int>(i), "-text", caption(tabs_[i], chosen.trimmed)});
  }
}

int TabCaptions::padding_x() const {
  // The theme's padding: one value for all sides, or left first.
  const std::string first = padding_.substr(0, padding_.find(' '));
  return first.empty() ? 0 : std::atoi(first.c_str());
}

}  // namespace qv

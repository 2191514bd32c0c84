#pragma once

#include "ItemSet.h"
#include "render/ResultPage.h"

#include <optional>
#include <string>
#include <string_view>

// What the sandbox serves besides the router: item pictures, credit badges
// and item pages, all drawn here.
namespace vendrix::sandbox {

// The one HTML escaper of the program.
using render::HtmlEscape;

// The item's picture, a 160 x 160 JPEG as the platform's are: a card in a
// colour of the item's own, its price as a bar and its number as a bar code.
std::string ItemPictureJpeg(const TItem& item);

// The credit badge of that file name ("s_red_1.gif" … "s_crown_5.gif": 1 to 5
// hearts, diamonds, blue crowns or gold crowns), as SVG; nullopt for any other name.
std::optional<std::string> BadgeSvg(std::string_view fileName);

// A plain page about one item.
std::string ItemPageHtml(const TItem& item, std::string_view categoryName);

} // namespace vendrix::sandbox

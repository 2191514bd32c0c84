#pragma once

#include <string>
#include <string_view>

namespace vendrix::render {

// The HTML 4.01 Strict document type declaration.
inline constexpr std::string_view kHtml401StrictDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
    "\"http://www.w3.org/TR/html4/strict.dtd\">";

// The page shown while a search runs, with `pictureUrl` as its animated picture.
std::string LoadingPage(std::string_view pictureUrl);

// The loading page with the picture from the settings (LoadingPic), or the
// picture bundled in the program when that is empty.
std::string LoadingPage();

// The bundled loading picture as a data: URI, usable from any document.
std::string BundledLoadingPicture();

} // namespace vendrix::render

// What the player's page is served: the content type of each kind of file
// it loads (the page, scripts, the web player's WebAssembly, fonts, movies
// and their data), the same whichever way the page gets them.
#pragma once

#include <string_view>

namespace tavrin::player {

// The content type of the file Name by its extension (any letter case);
// "application/octet-stream" for the others.
const char *PageFileType(std::string_view name);

// The device fonts the player gets, with Cyrillic, so that device-font text
// fields show Russian text: file name, family. The same for both players
// and the packages' page.
struct DeviceFont {
  const char *File;
  const char *Family;
};
inline constexpr DeviceFont kDeviceFonts[] = {
    {"DejaVuSans.ttf", "DejaVu Sans"},          {"DejaVuSans-Bold.ttf", "DejaVu Sans"},
    {"DejaVuSerif.ttf", "DejaVu Serif"},        {"DejaVuSerif-Bold.ttf", "DejaVu Serif"},
    {"DejaVuSansMono.ttf", "DejaVu Sans Mono"},
};

} // namespace tavrin::player

// What the player's page is served: the content type of each kind of file
// it loads (the page, scripts, the web player's WebAssembly, fonts, movies
// and their data), the same whichever way the page gets them.
#pragma once

#include <string_view>

namespace tavrin::player {

// The content type of the file Name by its extension (any letter case);
// "application/octet-stream" for the others.
const char *PageFileType(std::string_view name);

} // namespace tavrin::player

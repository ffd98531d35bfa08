#pragma once

// Ways of choosing a texture beyond the window's buttons: the gallery, the walk back and
// forward through the history, and marking favourites. Each is reached by a key of the
// main window.
#include "gallery/gallery_window.h"

class Tform1;

namespace app {

// Alt+Left and Alt+Right: back and forward through the history. Ctrl+B: the gallery.
// Ctrl+D: marks the texture on show as a favourite, or takes the mark away.
void AddBrowsingKeys(Tform1& window);

// Each beeps when there is nothing to do: no step further, no texture on show.
void GoBack(Tform1& window);
void GoForward(Tform1& window);
void ToggleFavouriteOnShow(Tform1& window);

// Opens the gallery (the one gallery of the window, made on first use) at the seed on show.
gallery::GalleryWindow& OpenGallery(Tform1& window);

}  // namespace app

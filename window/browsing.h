#pragma once

// Ways of choosing a texture beyond the window's buttons: the gallery, the walk back and
// forward through the history, and marking favourites. Each is an item of the preview's
// menu and a key of the main window.
#include "gallery/gallery_window.h"

class QAction;
class Tform1;

namespace app {

// The actions, on the window for their keys and at the end of the preview's menu:
// "Back" (Alt+Left) and "Forward" (Alt+Right) through the history, "Gallery…" (Ctrl+B),
// and "Mark as favourite" (Ctrl+D), which is ticked while the texture on show is one.
void AddBrowsingActions(Tform1& window);

// Each beeps when there is nothing to do: no step further, no texture on show.
void GoBack(Tform1& window);
void GoForward(Tform1& window);
void ToggleFavouriteOnShow(Tform1& window);

// Opens the gallery (the one gallery of the window, made on first use) at the seed on show.
gallery::GalleryWindow& OpenGallery(Tform1& window);

}  // namespace app

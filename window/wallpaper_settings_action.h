#pragma once

// "Wallpaper settings…" in the preview's menu and as the window's key Ctrl+,: opens the
// dialog of the schedule and the tile size.
class QAction;
class Tform1;

namespace app {

// Adds the action to the window, for its key, and to the end of the preview's menu.
QAction* AddWallpaperSettingsAction(Tform1& window);

// Opens the dialog, modal over the window, and waits until it is closed.
void OpenWallpaperSettings(Tform1& window);

}  // namespace app

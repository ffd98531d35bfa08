#pragma once

// Where each setting is stored: the settings file, its sections and keys. No Qt.
namespace settings {

// The settings file as the dialog names it, and as a run names it; both are one file.
inline constexpr char kDialogSettingsFile[] = "QVR_WALL.INI";
inline constexpr char kRunSettingsFile[] = "qvr_wall.Ini";

// The renderer folder.
inline constexpr char kPathsSection[] = "Paths";
inline constexpr char kRendererKey[] = "QVR";

// The wallpaper's tile size, and the value that asks for the automatic size.
inline constexpr char kWallpaperSection[] = "Wallpaper";
inline constexpr char kTileSizeKey[] = "TileSize";
inline constexpr char kAutomaticTileSize[] = "auto";

}  // namespace settings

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
// Whether every monitor shows the same texture or each one a texture of its own.
inline constexpr char kMonitorsKey[] = "Monitors";
inline constexpr char kSameTextureOnEveryMonitor[] = "same";
inline constexpr char kTextureForEachMonitor[] = "each";

// What "Save picture as…" chose last: the folder, the format ("png" or "bmp") and the size
// (a side in pixels, or "screen" for the screen's own size).
inline constexpr char kSavePictureSection[] = "SavePicture";
inline constexpr char kSaveFolderKey[] = "Folder";
inline constexpr char kSaveFormatKey[] = "Format";
inline constexpr char kSaveSizeKey[] = "Size";
inline constexpr char kScreenSaveSize[] = "screen";

// When the wallpaper changes on its own, and with what (see schedule/choice.h).
inline constexpr char kScheduleSection[] = "Schedule";
inline constexpr char kChangeKey[] = "Change";
inline constexpr char kWithKey[] = "With";

}  // namespace settings

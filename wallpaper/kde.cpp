// Plasma: its shell evaluates a script over the session bus that sets the image of every
// desktop containment.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <cstdio>
#include <string>

#include "system/ascii.h"
#include "wallpaper/backends.h"
#include "wallpaper/file_uri.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

// A script string literal of `text`: only letters, digits and "/:.%_-" stand as they are,
// every other character is a \u escape, so the literal ends only at its closing quote.
std::string ScriptLiteral(const std::string& text) {
  std::string literal = "'";
  // The loop below walks UTF-16 units, so a character beyond the basic plane gives two escapes,
  // its surrogate pair, which the script engine reads as one character again.
  const QString wide = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  for (const QChar c : wide) {
    const char16_t unit = c.unicode();
    // The test against 0x80 must come before the cast: narrowed to a char, U+0141 would become
    // 0x41 and pass for the letter A.
    const bool plain = (unit < 0x80 && IsAsciiLetterOrDigit(static_cast<char>(unit))) ||
                       unit == '/' || unit == ':' || unit == '.' || unit == '%' || unit == '_' ||
                       unit == '-';
    if (plain) {
      literal += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      literal += escape;
    }
  }
  return literal + "'";
}

}  // namespace

// Gives each desktop the same image. The plugin and the config group are set before the writes,
// since writeConfig writes into the group chosen at that moment.
std::string KdeWallpaperScript(const std::string& image_uri) {
  return "var image = " + ScriptLiteral(image_uri) +
         ";\n"
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var desktop = all[i];\n"
         "  desktop.wallpaperPlugin = 'org.kde.image';\n"
         "  desktop.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
         "  desktop.writeConfig('Image', image);\n"
         "  desktop.writeConfig('FillMode', 3);\n"
         "}\n";
}

// The positions and images go into the script as a table, and the shell does the matching, because
// only it knows where its screens lie. A desktop whose corner matches no row keeps its image; if
// two rows share a corner, the later one wins. An empty table changes nothing.
std::string KdeMonitorWallpaperScript(const std::vector<PlacedImage>& placed) {
  std::string script = "var placed = [\n";
  for (const PlacedImage& image : placed) {
    script += "  [" + std::to_string(image.x) + ", " + std::to_string(image.y) + ", " +
              ScriptLiteral(image.image_uri) + "],\n";
  }
  return script +
         "];\n"
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var desktop = all[i];\n"
         "  var screen = screenGeometry(desktop.screen);\n"
         "  for (var j = 0; j < placed.length; j++) {\n"
         "    if (screen.x != placed[j][0] || screen.y != placed[j][1]) continue;\n"
         "    desktop.wallpaperPlugin = 'org.kde.image';\n"
         "    desktop.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
         "    desktop.writeConfig('Image', placed[j][2]);\n"
         "    desktop.writeConfig('FillMode', 3);\n"
         "  }\n"
         "}\n";
}

namespace {

// Blocks until the shell replies or the time limit passes; running out of time also comes back as
// an error message. Success means that the call was answered without a D-Bus error.
WallpaperResult EvaluateShellScript(const std::string& script) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return {false, "kde", "no D-Bus session bus: " + bus.lastError().message().toStdString()};
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.plasmashell", "/PlasmaShell",
                                                     "org.kde.PlasmaShell", "evaluateScript");
  call << QString::fromStdString(script);
  const QDBusMessage reply =
      bus.call(call, QDBus::Block, static_cast<int>(ProgramTimeLimit().count()));
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const std::string message = reply.errorMessage().toStdString();
    // No one owning the shell's name on the bus gets a reason of its own, as it means Plasma is
    // not running; other errors are passed on by name.
    if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown") {
      return {false, "kde", "the Plasma shell (org.kde.plasmashell) is not on the session bus"};
    }
    return {false, "kde",
            "the Plasma shell did not take the script: " + reply.errorName().toStdString() +
                (message.empty() ? "" : ": " + message)};
  }
  return {true, "kde", ""};
}

}  // namespace

WallpaperResult SetKdeWallpaper(const std::string& picture_path) {
  return EvaluateShellScript(KdeWallpaperScript(FileUri(picture_path)));
}

WallpaperResult SetKdeMonitorWallpapers(const std::vector<Monitor>& monitors,
                                        const std::vector<MonitorPicture>& monitor_pictures) {
  // The shell knows its screens by number and place, not by our names: each desktop is
  // found by its screen's top-left corner, which the toolkit reports alike on both sides.
  std::vector<PlacedImage> placed;
  // Pictures are matched to monitors by name to get a corner. One whose monitor is not listed is
  // left out, and new and already shown pictures are placed alike.
  for (const MonitorPicture& picture : monitor_pictures) {
    for (const Monitor& monitor : monitors) {
      if (monitor.name == picture.monitor) {
        placed.push_back({monitor.x, monitor.y, FileUri(picture.picture)});
        break;
      }
    }
  }
  return EvaluateShellScript(KdeMonitorWallpaperScript(placed));
}

}  // namespace platform

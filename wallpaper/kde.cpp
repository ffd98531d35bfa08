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
  const QString wide = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  for (const QChar c : wide) {
    const char16_t unit = c.unicode();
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

WallpaperResult SetKdeWallpaper(const std::string& picture_path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return {false, "kde", "no D-Bus session bus: " + bus.lastError().message().toStdString()};
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.plasmashell", "/PlasmaShell",
                                                     "org.kde.PlasmaShell", "evaluateScript");
  call << QString::fromStdString(KdeWallpaperScript(FileUri(picture_path)));
  const QDBusMessage reply =
      bus.call(call, QDBus::Block, static_cast<int>(ProgramTimeLimit().count()));
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const std::string message = reply.errorMessage().toStdString();
    if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown") {
      return {false, "kde", "the Plasma shell (org.kde.plasmashell) is not on the session bus"};
    }
    return {false, "kde",
            "the Plasma shell did not take the script: " + reply.errorName().toStdString() +
                (message.empty() ? "" : ": " + message)};
  }
  return {true, "kde", ""};
}

}  // namespace platform

/*
 * Makes the action that opens the wallpaper settings dialog and hangs it on both the window and,
 * where there is one, the preview's menu.
 */
#include "window/wallpaper_settings_action.h"

#include <QAction>
#include <QMenu>

#include "toolkit/application.h"
#include "wallpaper_settings/wallpaper_settings_dialog.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"

namespace app {

QAction* AddWallpaperSettingsAction(Tform1& window) {
  auto* action = new QAction(QString::fromUtf8("Wallpaper settings\u2026"), &window);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  action->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works only while its action belongs to a widget, so the window holds it even
  // without a preview menu.
  window.addAction(action);
  QObject::connect(action, &QAction::triggered, &window, [&window] {
    platform::RunHandler([&window] { OpenWallpaperSettings(window); });
  });
  if (auto* preview_menu = window.findChild<PreviewMenu*>()) {
    preview_menu->Menu()->addSeparator();
    preview_menu->Menu()->addAction(action);
  }
  return action;
}

void OpenWallpaperSettings(Tform1& window) {
  wallpaper_settings::WallpaperSettingsDialog dialog(&window);
  dialog.exec();
}

}  // namespace app

// GNOME, Cinnamon and MATE keep their background in GSettings; we write it in-process.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <string>
#include <utility>
#include <vector>

#include "wallpaper/backends.h"
#include "wallpaper/file_uri.h"

namespace platform {
namespace {

struct Key {
  const char* name;
  std::string value;
};

template <typename T>
class GObjectRef {
 public:
  explicit GObjectRef(T* object) : object_(object) {}
  ~GObjectRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

class SchemaRef {
 public:
  explicit SchemaRef(GSettingsSchema* schema) : schema_(schema) {}
  ~SchemaRef() {
    if (schema_ != nullptr) g_settings_schema_unref(schema_);
  }
  SchemaRef(const SchemaRef&) = delete;
  SchemaRef& operator=(const SchemaRef&) = delete;
  GSettingsSchema* get() const { return schema_; }

 private:
  GSettingsSchema* schema_;
};

// True when the value fits the key's type and, for enumerations, its choices.
bool Acceptable(GSettingsSchema* schema, const char* key, GVariant* value) {
  GSettingsSchemaKey* schema_key = g_settings_schema_get_key(schema, key);
  const bool fits = g_variant_is_of_type(value, g_settings_schema_key_get_value_type(schema_key)) &&
                    g_settings_schema_key_range_check(schema_key, value);
  g_settings_schema_key_unref(schema_key);
  return fits;
}

}  // namespace

WallpaperResult SetGSettingsWallpaper(WallpaperBackend backend, const std::string& picture_path,
                                      PictureLayout layout) {
  // "wallpaper" tiles the picture on each monitor; "spanned" lays one picture over the
  // whole desktop, each monitor showing its own part of it.
  const std::string options = layout == PictureLayout::kSpanned ? "spanned" : "wallpaper";
  const std::string name = BackendName(backend);
  const char* schema_id = nullptr;
  std::vector<Key> keys;
  std::vector<Key> optional_keys;
  switch (backend) {
    case WallpaperBackend::kGnome:
      schema_id = "org.gnome.desktop.background";
      // While the shading is "solid", the GNOME shell stretches one tile over the monitor
      // in place of tiling it. With any other shading it tiles, and since the picture is
      // opaque no gradient shows. Cinnamon and MATE tile with either.
      keys = {{"picture-uri", FileUri(picture_path)},
              {"picture-options", options},
              {"color-shading-type", "vertical"}};
      optional_keys = {{"picture-uri-dark", FileUri(picture_path)}};  // GNOME 42 and later
      break;
    case WallpaperBackend::kCinnamon:
      schema_id = "org.cinnamon.desktop.background";
      keys = {{"picture-uri", FileUri(picture_path)}, {"picture-options", options}};
      break;
    case WallpaperBackend::kMate:
      schema_id = "org.mate.background";
      keys = {{"picture-filename", picture_path}, {"picture-options", options}};
      break;
    default:
      return {false, name, "not a GSettings desktop"};
  }

  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return {false, name, "no GSettings schemas are installed"};
  SchemaRef schema(g_settings_schema_source_lookup(source, schema_id, TRUE));
  if (schema.get() == nullptr) {
    return {false, name, std::string("the GSettings schema ") + schema_id + " is not installed"};
  }
  for (const Key& key : optional_keys) {
    if (g_settings_schema_has_key(schema.get(), key.name)) keys.push_back(key);
  }
  for (const Key& key : keys) {
    if (!g_settings_schema_has_key(schema.get(), key.name)) {
      return {false, name,
              std::string("the GSettings schema ") + schema_id + " has no key " + key.name};
    }
  }

  // Without a backend that keeps settings, GIO falls back to one in memory and the desktop
  // would never hear of the change.
  GSettingsBackend* settings_backend = g_settings_backend_get_default();
  const bool in_memory =
      std::string(G_OBJECT_TYPE_NAME(settings_backend)) == "GMemorySettingsBackend";
  const bool dconf = std::string(G_OBJECT_TYPE_NAME(settings_backend)) == "DConfSettingsBackend";
  g_object_unref(settings_backend);
  if (in_memory) {
    return {false, name, "GSettings has no backend that keeps settings (is dconf installed?)"};
  }
  // dconf writes through the session bus and, without one, loses the change after the
  // call has returned, with no more than a warning. This is the connection it would use.
  if (dconf) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      g_error_free(error);
      return {false, name, "no session bus for dconf"};
    }
    g_object_unref(bus);
  }

  GObjectRef<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  for (const Key& key : keys) {
    if (!g_settings_is_writable(settings.get(), key.name)) {
      return {false, name, std::string("the setting ") + schema_id + " " + key.name + " is locked"};
    }
  }
  // A GSettings string holds UTF-8 only; GLib takes no other (a file name need not be).
  for (const Key& key : keys) {
    if (!g_utf8_validate(key.value.c_str(), static_cast<gssize>(key.value.size()), nullptr)) {
      return {false, name,
              std::string("the setting ") + schema_id + " " + key.name +
                  " takes UTF-8 text only, and the file name " + key.value + " is not"};
    }
  }
  // Every key changes at once, so the desktop never shows a half-made setting.
  g_settings_delay(settings.get());
  for (const Key& key : keys) {
    GVariant* value = g_variant_ref_sink(g_variant_new_string(key.value.c_str()));
    const bool fits = Acceptable(schema.get(), key.name, value);
    const bool written = fits && g_settings_set_value(settings.get(), key.name, value);
    g_variant_unref(value);
    if (!written) {
      g_settings_revert(settings.get());
      return {false, name,
              std::string("the setting ") + schema_id + " " + key.name +
                  " does not take the value " + key.value};
    }
  }
  g_settings_apply(settings.get());
  g_settings_sync();
  // A write that the backend failed to keep has been taken back by now.
  for (const Key& key : keys) {
    GVariant* stored = g_settings_get_value(settings.get(), key.name);
    const bool kept = g_variant_is_of_type(stored, G_VARIANT_TYPE_STRING) &&
                      key.value == g_variant_get_string(stored, nullptr);
    g_variant_unref(stored);
    if (!kept) {
      return {false, name,
              std::string("the setting ") + schema_id + " " + key.name +
                  " did not keep the value " + key.value};
    }
  }
  return {true, name, ""};
}

}  // namespace platform

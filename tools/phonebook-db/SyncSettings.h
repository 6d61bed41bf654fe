#pragma once

#include <QString>

#include <optional>

namespace phonebook::tool {

// The address book the menu's phone book is kept in step with, as one
// `phonebook-db sync --store-password URL` set it up: what a later
// `phonebook-db sync` given no URL, the desktop's "Sync now" and the sync
// units use. The URL, the user and the certificate file; never the password,
// which is in the secret store.
struct SyncSettings {
    QString url;
    QString user;
    QString caFile;
};

// $XDG_CONFIG_HOME/phonebook/sync.conf (~/.config unless XDG_CONFIG_HOME is
// an absolute path).
QString syncSettingsPath();

// The settings, or nothing when no sync was set up. Throws platform::Error
// when the file is there but cannot be read, is larger than a settings file
// can be, or names no URL.
std::optional<SyncSettings> readSyncSettings();

// Writes them whole (a new file renamed over the old one), the folder made
// where missing. Returns whether the file changed. Throws platform::Error.
bool writeSyncSettings(const SyncSettings& settings);

} // namespace phonebook::tool

#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quillor::platform {

// The two stores that stand in for the registry: values are text under key
// paths and value names spelt as on Windows ("Software\PDFCreator\Program",
// "UseAutosave"); both are matched without regard to case. The stores are
// ~/.config/Orvane/registry.ini (current user) and /etc/xdg/Orvane/registry.ini
// (local machine); QUILLOR_REGISTRY_DIR moves both into one folder as
// current-user.ini and local-machine.ini.
enum class RegistryRoot { CurrentUser, LocalMachine };

namespace registry {

inline const QString kShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

QString storePath(RegistryRoot root);

bool keyExists(RegistryRoot root, const QString &keyPath);

// Nothing when the key or the value is missing. The shell folders "AppData"
// and "Personal" fall back to the XDG data home and documents folder.
std::optional<QString> readValue(RegistryRoot root, const QString &keyPath, const QString &name);
std::optional<int> readInteger(RegistryRoot root, const QString &keyPath, const QString &name);

// Creates the key when needed and sets the values; false when the store
// cannot be written.
bool writeValues(RegistryRoot root, const QString &keyPath,
                 const QList<QPair<QString, QString>> &values);

} // namespace registry
} // namespace quillor::platform

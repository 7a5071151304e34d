#pragma once

// The signing key and certificate of quillor-sign, named in its settings file
// and loaded once before any document is signed.

#include "tools/OpenSslHolders.h"

#include <QString>

#include <optional>

namespace quillor::sign {

// What the settings file names; relative paths are taken from its folder.
struct SignerSettings
{
    QString pkcs12;          // "Pkcs12": key and certificate in one file
    QString keyFile;         // "KeyFile": PEM private key
    QString certificateFile; // "CertificateFile": PEM certificate, optionally followed by its chain
    QString passwordFile;    // "PasswordFile": first line is the key's password
};

// The settings file of the tool: QUILLOR_SIGN_INI, else quillor-sign.ini
// beside the executable when it is there, else the user's own
// (~/.config/quillor/quillor-sign.ini).
QString signerSettingsPath();

// Nothing, with the reason, when the file is missing or names no usable key.
std::optional<SignerSettings> readSignerSettings(const QString &path, QString *error);

struct SignerKey
{
    KeyPtr key;
    X509Ptr certificate;
    // Further certificates carried along in each signature; may be empty.
    X509StackPtr chain;
};

// Loads and checks key and certificate: they must exist, open (with the
// password where the key is protected) and belong together. The password
// comes from the password file, or, when none is named and a terminal is
// attached, is asked for there without echo; it is never shown.
std::optional<SignerKey> loadSignerKey(const SignerSettings &settings, QString *error);

} // namespace quillor::sign

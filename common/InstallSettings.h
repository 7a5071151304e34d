#pragma once

#include <QString>

namespace quillor {

// Values an installation sets and no program carries built in: the default
// database password, the standard administrator password of the pre-filled
// login, the update server, the maker's web address, the CA certificates
// that the browser trusts for document signatures and the mail servers' CA
// file. They live in quillor-install.ini beside the executables, or in
// /etc/quillor for installed programs (key=value, code page 1250);
// QUILLOR_INSTALL_INI names another file, which is how tests give their own.
// A missing value is empty, and whatever needs it is switched off by its caller
// with a clear message.
class InstallSettings
{
public:
    static constexpr const char *DefaultDbPassword = "DefaultDbPassword";
    static constexpr const char *StdAdminPassword = "StdAdminPassword";
    static constexpr const char *UpdateHost = "UpdateHost";
    static constexpr const char *UpdateUser = "UpdateUser";
    static constexpr const char *UpdatePassword = "UpdatePassword";
    static constexpr const char *InstallationId = "InstallationId";
    static constexpr const char *MakerUrl = "MakerUrl";
    // PEM file of the certificate authorities whose signers the browser
    // reports as verified; a relative path is taken from the file's folder.
    static constexpr const char *SignatureCaFile = "SignatureCaFile";
    // A PEM file of CA certificates the mail servers' certificates may be
    // signed by, besides the system's CA store.
    static constexpr const char *SmtpCaFile = "SmtpCaFile";
    // The networks workstations reach the dispatch server from: addresses and
    // CIDR blocks, IPv4 and IPv6, separated by commas; without them the
    // networks of the server machine's own interfaces.
    static constexpr const char *Workstations = "Workstations";

    static QString path();
    // Read afresh on each call: an administrator may fill the file while a
    // program runs, and nothing here is read in a loop.
    static QString value(const char *key);
};

} // namespace quillor

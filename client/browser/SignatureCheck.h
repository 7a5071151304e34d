#pragma once

// Whether a document's detached signature (CMS or PKCS#7, DER or PEM) was
// made over exactly its PDF, by whom and when, and whether the signer's
// certificate leads to an authority the installation trusts.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quillor::client {

struct SignatureCheck
{
    enum class State { Missing, Unreadable, Mismatch, Valid };
    // How far the signer was checked, for a Valid signature.
    enum class Trust { NoCaFile, CaUnreadable, Untrusted, Trusted };

    // An RFC 3161 time-stamp of the signature value, when it carries one.
    enum class TimeStamp { None, Valid, Mismatch };

    State state = State::Missing;
    Trust trust = Trust::NoCaFile;
    QString signer;        // the common name of the signer's certificate
    QDateTime signingTime; // the signed attribute, when the signature has one
    // The signing-certificate attribute of CAdES (v2, or v1 of older
    // signers), naming the signer's certificate.
    bool cades = false;
    TimeStamp timeStamp = TimeStamp::None;
    QDateTime timeStampTime; // the authority's time, of a valid time-stamp
};

// `caFile` is a PEM file of trusted certificates; empty when the installation
// names none. The chain is checked at the time of a time-stamp by an authority
// of that file, else at the signing time when the signature states one, so a
// certificate that expired since still verifies an old document.
SignatureCheck checkSignature(const QByteArray &pdf, const QByteArray &signature, const QString &caFile);

// The CA file that the installation settings name (SignatureCaFile), a
// relative name taken from the settings file's folder; empty when none is set.
QString installedCaFile();

// The line the browser shows under the document.
QString signatureLine(const SignatureCheck &check);

} // namespace quillor::client

#pragma once

// Owning holders for the OpenSSL objects the signing tool uses, so that every
// way out of a step frees what it made.

// pem.h first: cms.h declares its PEM functions only after it.
#include <openssl/pem.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QString>

#include <memory>

namespace quillor::sign {

template <typename T, void (*Free)(T *)>
struct OpenSslFree
{
    void operator()(T *object) const { Free(object); }
};

struct X509StackFree
{
    void operator()(STACK_OF(X509) *stack) const { sk_X509_pop_free(stack, X509_free); }
};

struct ProviderUnload
{
    void operator()(OSSL_PROVIDER *provider) const { OSSL_PROVIDER_unload(provider); }
};

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslFree<PKCS12, PKCS12_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, ProviderUnload>;

// The reason of the newest error in this thread's OpenSSL queue, which it
// empties; empty when the queue held none.
QString takeOpenSslError();

// A certificate's name as people read it: its common name, else the whole
// name in RFC 2253 form.
QString nameText(const X509_NAME *name);
// An ASN.1 time in UTC; invalid when there is none or it does not parse.
QDateTime timeOf(const ASN1_TIME *time);

} // namespace quillor::sign

// code_sign.h — PEM forms of the bare base64 certificates and keys in the
// configuration, signer certificates and detached RSA signatures.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "edr/core/error.h"

namespace travik {

enum class PemKind { kCertificate, kRsaPrivateKey };

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Bare base64 to PEM: a line feed at every 45th position (44 characters a
// line), a final line feed, then the kind's header and footer around it.
Result<std::string> AsPemValue(std::string_view bare_base64, PemKind kind);
Result<X509Ptr> ParseCert(std::string_view bare_base64);
// A certificate whose key usage is given must allow digital signatures, and
// one whose extended key usage is given must allow code signing.
Result<void> CheckSigningUsage(X509* cert);
// RSA PKCS#1 v1.5 over SHA-256 of `data`, checked with the signer's key.
Result<void> VerifyData(std::string_view signer_base64, std::string_view signature, std::string_view data);
// The signer must be the trust anchor or be issued by it, within its validity,
// and its usage must allow signing.
Result<void> VerifyIssuedBy(std::string_view signer_base64, std::string_view anchor_base64);

// The code-signing certificate this agent was built with (bare base64; empty
// when none was given at build time).
const std::string& BuildCodeSignCert();

// The common name of a certificate's subject, or the whole subject text when
// the common name is empty.
Result<std::string> CertName(std::string_view bare_base64);

}  // namespace travik

#include "edr/core/code_sign.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "build_info.h"

namespace travik {
namespace {

std::string OpenSslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return fmt::format("{}: {}", what, buf);
}

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxDeleter {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

Result<X509Ptr> ParsePemCert(const std::string& pem) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Error("unable to allocate a memory buffer");
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return Error(OpenSslError("failed to parse certificate PEM block"));
  return cert;
}

Result<X509Ptr> CertFromBare(std::string_view bare_base64) {
  auto pem = AsPemValue(bare_base64, PemKind::kCertificate);
  if (!pem) return Error::WithCause("failed to convert signCert to pem: " + pem.error().message(), pem.error());
  return ParsePemCert(*pem);
}

}  // namespace

Result<std::string> AsPemValue(std::string_view bare_base64, PemKind kind) {
  if (bare_base64.empty()) return Error("zero length data");
  std::string s(bare_base64);
  for (size_t i = 0; i < s.size(); i += 45) {
    if (s[i] != '\n') s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), '\n');
  }
  if (s.back() != '\n') s.push_back('\n');
  const char* header = kind == PemKind::kCertificate ? "-----BEGIN CERTIFICATE-----" : "-----BEGIN RSA PRIVATE KEY-----";
  const char* footer = kind == PemKind::kCertificate ? "-----END CERTIFICATE-----" : "-----END RSA PRIVATE KEY-----";
  return header + s + footer;
}

Result<X509Ptr> ParseCert(std::string_view bare_base64) { return CertFromBare(bare_base64); }

Result<void> CheckSigningUsage(X509* cert) {
  // Unset extensions leave the key unrestricted; set ones must allow signing.
  const uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) == 0) {
    return Error("sign certificate's key usage does not allow digital signatures");
  }
  if ((flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0) {
    return Error("sign certificate's extended key usage does not allow code signing");
  }
  return Ok();
}

Result<void> VerifyData(std::string_view signer_base64, std::string_view signature, std::string_view data) {
  auto cert = CertFromBare(signer_base64);
  if (!cert) return cert.error();
  EVP_PKEY* key = X509_get0_pubkey(cert->get());
  if (!key || EVP_PKEY_base_id(key) != EVP_PKEY_RSA) return Error("signer certificate has no RSA public key");
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) {
    return Error(OpenSslError("unable to set up signature verification"));
  }
  int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size());
  ERR_clear_error();
  if (rc != 1) return Error("crypto/rsa: verification error");
  return Ok();
}

Result<void> VerifyIssuedBy(std::string_view signer_base64, std::string_view anchor_base64) {
  if (anchor_base64.empty()) return Error("no code-signing certificate is built in: the sign certificate cannot be trusted");
  auto anchor = CertFromBare(anchor_base64);
  if (!anchor) return anchor.error().Wrap("invalid code-signing certificate");
  auto signer = CertFromBare(signer_base64);
  if (!signer) return signer.error().Wrap("invalid sign certificate");
  if (auto usage = CheckSigningUsage(signer->get()); !usage) return usage;

  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreCtxDeleter> ctx(X509_STORE_CTX_new());
  if (!store || !ctx || X509_STORE_add_cert(store.get(), anchor->get()) != 1) {
    return Error(OpenSslError("unable to set up certificate verification"));
  }
  // The anchor may itself be an intermediate: trust it as it stands.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), signer->get(), nullptr) != 1) {
    return Error(OpenSslError("unable to set up certificate verification"));
  }
  if (X509_verify_cert(ctx.get()) != 1) {
    int err = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    return Error(fmt::format("sign certificate is not issued by the code-signing certificate: {}",
                             X509_verify_cert_error_string(err)));
  }
  return Ok();
}

const std::string& BuildCodeSignCert() {
  static const std::string cert = build::kCodeSignCert;
  return cert;
}

Result<std::string> CertName(std::string_view bare_base64) {
  auto cert = CertFromBare(bare_base64);
  if (!cert) return cert.error();
  X509_NAME* subject = X509_get_subject_name(cert->get());
  int idx = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (idx >= 0) {
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, idx));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len > 0) {
      std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
      OPENSSL_free(utf8);
      return cn;
    }
    OPENSSL_free(utf8);
  }
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), subject, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace travik

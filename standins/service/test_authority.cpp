/*
 * Makes a fresh P-256 authority key with a self-signed CA certificate, then a server key with a
 * certificate that CA signs, and writes all four as PEM files. NewCertificate builds either kind,
 * adding one X.509v3 extension at a time through AddExtension, and WritePem creates each file with
 * its mode from the start. Every step runs only if the ones before it succeeded, and a failure
 * leaves its text in error.
 */
#include "test_authority.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace backend {
namespace {

// These deleters let unique_ptr free the OpenSSL key and certificate on every return path.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Ten years of 365 days: 10 * 365 * 24 * 3600 = 315,360,000 seconds.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

// A failed generation gives null, which the caller checks before building any certificate.
Key NewKey() { return Key(EVP_EC_gen("P-256")); }

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The issuer is passed so that extensions such as the authority key identifier can read its key;
  // a self-signed certificate is its own issuer.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `commonName`; self-signed when `issuer` is null.
Certificate NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
  Certificate certificate(X509_new());
  unsigned char serial[16];
  if (!certificate || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Parvo test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : certificate.get();
  // Version 2 stands for X.509 v3, since the field counts from 0; notBefore starts an hour back so
  // a client clock running slightly behind still accepts the certificate.
  bool ok = serialSet && X509_set_version(certificate.get(), 2) == 1 &&
            X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1 &&
            X509_set_pubkey(certificate.get(), key) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) &&
            AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  // The authority may only sign certificates and revocation lists; the server certificate may not
  // sign others, is for server authentication, and names localhost and 127.0.0.1.
  if (authority) {
    ok = ok && AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(certificate.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok || X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
  return certificate;
}

bool WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write, std::string& error) {
  ::unlink(path.c_str());
  // The umask masks every bit outside mode: for 0600 it is 0177, and fopen's 0666 & ~0177 gives
  // 0600; the old mask is restored at once.
  const mode_t mask = ::umask(0777 & ~mode);
  FILE* file = std::fopen(path.c_str(), "w");
  ::umask(mask);
  // The PEM writers return 1 on success; any other result counts as a failure.
  bool ok = file && write(file) == 1;
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace

bool WriteTestAuthority(const std::string& folder, std::string& error) {
  // A folder that already exists is used as it is, without changing its mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  Key authorityKey = NewKey();
  Key serverKey = NewKey();
  // Each certificate is made only when its keys, and for the server the authority, exist, so any
  // failure on the way leaves server null.
  Certificate authority =
      authorityKey ? NewCertificate(authorityKey.get(), "Parvo test authority", nullptr, nullptr, true) : nullptr;
  Certificate server = authority && serverKey ? NewCertificate(serverKey.get(), "127.0.0.1", authority.get(),
                                                               authorityKey.get(), false)
                                              : nullptr;
  if (!server) {
    error = "OpenSSL could not make the certificates";
    return false;
  }
  // These factories return writers bound to one key or certificate, for WritePem to call on the
  // open file.
  auto key = [](EVP_PKEY* k) {
    return [k](FILE* file) { return PEM_write_PrivateKey(file, k, nullptr, nullptr, 0, nullptr, nullptr); };
  };
  auto certificate = [](X509* c) { return [c](FILE* file) { return PEM_write_X509(file, c); }; };
  // The chain stops at the first file that fails, leaving those already written in place.
  return WritePem(folder + "/ca.pem", 0644, certificate(authority.get()), error) &&
         WritePem(folder + "/ca.key", 0600, key(authorityKey.get()), error) &&
         WritePem(folder + "/server.pem", 0644, certificate(server.get()), error) &&
         WritePem(folder + "/server.key", 0600, key(serverKey.get()), error);
}

}  // namespace backend

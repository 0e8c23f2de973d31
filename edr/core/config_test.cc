#include "edr/core/config.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "edr/core/base64.h"
#include "edr/core/code_sign.h"
#include "edr/core/pending_update.h"
#include "edr/core/config_file.h"
#include "edr/core/file_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace travik {
namespace {

using test_support::TempDir;
using test_support::TestCa;
using test_support::TestCert;

TEST(Config, EmptyObjectGivesEveryDefault) {
  auto c = DecodeConfig("{}");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->ServerPort, 443);
  EXPECT_TRUE(c->Tls);
  EXPECT_EQ(c->HeartbeatTimeoutMilliseconds, 300000);
  EXPECT_TRUE(c->EnableAutoUpdate);
  EXPECT_EQ(c->AutoUpdateIntervalMs, 180000);
  EXPECT_EQ(c->RequestTimeoutSec, 3600);
  EXPECT_EQ(c->SignatureLength, 1024);
  EXPECT_EQ(c->ShellRelativeUrl, "/zubrin/shell");
  EXPECT_EQ(c->DefaultShell, "/bin/bash");
  EXPECT_EQ(c->DefaultShellFlags, "--noprofile --norc");
  EXPECT_FALSE(c->Shell);
  EXPECT_EQ(c->UnixSocketPath, "/usr/share/morvane/agent/control.sock");
  EXPECT_EQ(c->EarlyFileHashMaxSize, 20971520);
  EXPECT_EQ(c->FileHashMaxSize, 2147483648);
  EXPECT_EQ(c->EventCacheFlushTimeoutMs, 10000000000);
  EXPECT_EQ(c->LogMaxDiskUsage, 524288000);
  EXPECT_EQ(c->LogFileMaxSize, 4194304);
  EXPECT_EQ(c->KernelEventQueueNotifySize, 20);
  EXPECT_EQ(c->CodeSignCert, BuildCodeSignCert());
  EXPECT_FALSE(c->Modules.has_value());
  for (const ConfigField& f : ConfigFields()) {
    if (auto* flag = std::get_if<bool Config::*>(&f.member); flag && f.key != "Tls" && f.key != "Shell" &&
                                                            f.key != "EnableAutoUpdate") {
      EXPECT_EQ((*c).**flag, f.key != "FileRead") << f.key;
    }
  }
  // "null" is no object either; it keeps every default too.
  EXPECT_EQ(DecodeConfig("null")->ServerPort, 443);
}

TEST(Config, DecodingRules) {
  auto c = DecodeConfig(R"({"serverhost": "a.example", "SERVERPORT": 8443, "Unknown": [1], "Tls": null,
                            "RequestTimeout": 5, "Modules": {"detection": true, "Audit": null}, "FileRead": true})");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->ServerHost, "a.example");
  EXPECT_EQ(c->Address(), "a.example");
  EXPECT_EQ(c->Port(), 8443u);
  EXPECT_TRUE(c->Tls);
  EXPECT_EQ(c->RequestTimeoutSec, 5);
  ASSERT_TRUE(c->Modules.has_value());
  EXPECT_TRUE(c->Modules->Detection);
  EXPECT_FALSE(c->Modules->Audit);
  EXPECT_TRUE(c->FileRead);
  EXPECT_FALSE(DecodeConfig(R"({"Modules": null})")->Modules.has_value());
  EXPECT_TRUE(DecodeConfig(R"({"Modules": {}})")->Modules.has_value());
}

TEST(Config, RefusesWhatItCannotRead) {
  struct Case {
    std::string_view json, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"ServerPort": "443"})", "json: cannot unmarshal string into config field ServerPort of type int64"},
           {R"({"ServerHost": 1})", "json: cannot unmarshal number into config field ServerHost of type string"},
           {R"({"Tls": "true"})", "json: cannot unmarshal string into config field Tls of type bool"},
           {R"({"ServerPort": 1.5})", "json: cannot unmarshal number 1.5 into config field ServerPort of type int64"},
           {R"({"ServerPort": 9223372036854775808})",
            "json: number 9223372036854775808 does not fit config field ServerPort of type int64"},
           {R"({"Modules": true})", "json: cannot unmarshal bool into config field Modules of type object"},
           {R"({"Modules": {"Audit": 1}})",
            "json: cannot unmarshal number into config field Modules.Audit of type bool"},
           {R"([1, 2])", "json: cannot unmarshal array into the configuration"},
       }) {
    auto r = DecodeConfig(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
  auto truncated = DecodeConfig(R"({"ServerHost": "a.exa)");
  ASSERT_FALSE(truncated.ok());
  EXPECT_NE(truncated.error().message().find("invalid configuration JSON"), std::string::npos);
}

TEST(Config, EventsTable) {
  Config c;
  c.ProcessFork = true;
  c.ProcessExec = false;
  auto events = c.GetEvents();
  EXPECT_EQ(events.size(), 53u);
  EXPECT_FALSE(events.at(10210));
  EXPECT_TRUE(events.at(10000));
  EXPECT_TRUE(events.at(11000));
  EXPECT_FALSE(events.at(10200));
  EXPECT_FALSE(events.at(10103));  // FileRead is off by default
  EXPECT_FALSE(c.EventEnabled(99999));
  EXPECT_FALSE(c.EventEnabled(10200));
  EXPECT_TRUE(c.EventEnabled(10003));
  ASSERT_EQ(EventToTypeMap().size(), 38u);
  EXPECT_EQ(EventToTypeMap().front(), (std::pair<std::string_view, int32_t>{"FileOpen", 10100}));
  EXPECT_EQ(EventToTypeMap().back(), (std::pair<std::string_view, int32_t>{"UsbDeviceRemove", 10401}));
  EXPECT_EQ(EventTypeByName("NetDnsQuery"), 10302);
  EXPECT_FALSE(EventTypeByName("ProcessFork").has_value());
}

TEST(Config, DumpMasksSecretsAndFieldPathsReadValues) {
  auto c = DecodeConfig(R"({"TlsClientKey": "SECRETKEY", "ControlProtectionPassword": "pw", "ServerHost": "h",
                            "Modules": {"UProbe": true}})");
  ASSERT_TRUE(c.ok());
  const std::string dump = DumpConfig(*c).dump();
  EXPECT_EQ(dump.find("SECRETKEY"), std::string::npos);
  EXPECT_EQ(dump.find("\"pw\""), std::string::npos);
  EXPECT_EQ(DumpConfig(*c)["TlsClientKey"], "******");
  EXPECT_EQ(DumpConfig(*c, /*mask_secrets=*/false)["TlsClientKey"], "SECRETKEY");
  EXPECT_EQ(DumpConfig(*c).begin().key(), "ServerHost");  // record order
  EXPECT_FALSE(DumpConfig(*c).contains("ApplianceID"));

  EXPECT_EQ(*ConfigFieldValue(*c, "ServerHost"), "h");
  EXPECT_EQ(*ConfigFieldValue(*c, "Modules.UProbe"), true);
  EXPECT_EQ(*ConfigFieldValue(*c, "Modules.Audit"), false);
  EXPECT_EQ(*ConfigFieldValue(*c, "ControlProtectionPassword"), "******");
  EXPECT_TRUE(ConfigFieldValue(Config{}, "Modules.Detection")->is_null());
  EXPECT_FALSE(ConfigFieldValue(*c, "Nope").has_value());
  EXPECT_FALSE(ConfigFieldValue(*c, "Modules.Nope").has_value());
  auto paths = ConfigFieldPaths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Modules.Detection"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "EnableAutoUpdate"), paths.end());
}

TEST(AsPemValue, LineLayout) {
  const std::string body(100, 'A');
  auto pem = AsPemValue(body, PemKind::kCertificate);
  ASSERT_TRUE(pem.ok());
  EXPECT_EQ(*pem, "-----BEGIN CERTIFICATE-----\n" + std::string(44, 'A') + "\n" + std::string(44, 'A') + "\n" +
                      std::string(12, 'A') + "\n-----END CERTIFICATE-----");
  auto key = AsPemValue("QUJD", PemKind::kRsaPrivateKey);
  EXPECT_EQ(*key, "-----BEGIN RSA PRIVATE KEY-----\nQUJD\n-----END RSA PRIVATE KEY-----");
  auto exact = AsPemValue(std::string(44, 'B'), PemKind::kCertificate);
  EXPECT_EQ(*exact, "-----BEGIN CERTIFICATE-----\n" + std::string(44, 'B') + "\n-----END CERTIFICATE-----");
  EXPECT_EQ(AsPemValue("", PemKind::kCertificate).error().message(), "zero length data");
}

TEST(Base64, StrictStandardAlphabet) {
  struct Case {
    std::string_view text;
    std::optional<std::string> decoded;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", ""},
           {"QUJD", "ABC"},
           {"QUI=", "AB"},
           {"QQ==", "A"},
           {"QU\nJD\r\n", "ABC"},
           {"QUI", std::nullopt},
           {"QQ=", std::nullopt},
           {"QUJD!", std::nullopt},
           {"QQ==QQ==", std::nullopt},
           {"not base64 at all", std::nullopt},
       }) {
    auto r = DecodeBase64(c.text);
    if (c.decoded) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, *c.decoded) << c.text;
    } else {
      EXPECT_FALSE(r.ok()) << c.text;
    }
  }
  EXPECT_EQ(EncodeBase64("AB"), "QUI=");
}

TEST(CopyFile, ReplacesALongerFileExactly) {
  TempDir dir;
  auto src = dir.Write("src", "short");
  auto dst = dir.Write("dst", "a much longer previous content");
  ASSERT_TRUE(CopyFile(src, dst).ok());
  EXPECT_EQ(test_support::ReadAll(dst), "short");
  EXPECT_FALSE(CopyFile(dir / "missing", dst).ok());
  EXPECT_EQ(ReadFile(dir / "missing").error().message(),
            "open " + (dir / "missing").string() + ": No such file or directory");
}

// Real certificates and signatures, made with openssl once for the suite.
class SignedConfig : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("travik-config");
    ca_ = new TestCa(dir_->path() / "", "Test Code Signing CA");
    signer_ = new TestCert(ca_->Issue("signer", "Config Signer"));
    ec_signer_ = new TestCert(ca_->Issue("ec-signer", "EC Signer", TestCa::KeyType::kEc));
    cert_signer_ = new TestCert(ca_->Issue("cert-signer", "Cert Signer", TestCa::KeyType::kRsa,
                                           "keyUsage = critical, keyCertSign, cRLSign"));
    tls_signer_ = new TestCert(ca_->Issue("tls-signer", "TLS Signer", TestCa::KeyType::kRsa,
                                          "keyUsage = digitalSignature\nextendedKeyUsage = serverAuth"));
    code_signer_ = new TestCert(ca_->Issue("code-signer", "Code Signer", TestCa::KeyType::kRsa,
                                           "keyUsage = critical, digitalSignature\nextendedKeyUsage = codeSigning"));
    std::filesystem::create_directories(dir_->path() / "other");
    other_ca_ = new TestCa(dir_->path() / "other", "Unknown CA");
    stranger_ = new TestCert(other_ca_->Issue("stranger", "Stranger"));
  }
  static void TearDownTestSuite() {
    delete stranger_;
    delete other_ca_;
    delete code_signer_;
    delete tls_signer_;
    delete cert_signer_;
    delete ec_signer_;
    delete signer_;
    delete ca_;
    delete dir_;
  }

  // Writes a configuration naming `sign_cert` and its signature made by `key_of`.
  void WriteSigned(const TestCert& sign_cert, const TestCert& key_of, const std::string& extra = "") {
    config_ = dir_->Write("config.json", R"({"ServerHost": "mgmt.example", "ConfigId": "c-1", "SignCert": ")" +
                                             sign_cert.BareCert() + "\"" + extra + "}");
    sig_ = dir_->Write("config.json.sig", test_support::SignFile(key_of, config_));
  }
  std::string Anchor() const { return ca_->ca().BareCert(); }
  Result<Config> Load() { return LoadVerifiedConfig(config_, sig_, Anchor()); }

  static TempDir* dir_;
  static TestCa* ca_;
  static TestCa* other_ca_;
  static TestCert* signer_;
  static TestCert* ec_signer_;
  static TestCert* cert_signer_;
  static TestCert* tls_signer_;
  static TestCert* code_signer_;
  static TestCert* stranger_;
  std::filesystem::path config_, sig_;
};
TempDir* SignedConfig::dir_;
TestCa* SignedConfig::ca_;
TestCa* SignedConfig::other_ca_;
TestCert* SignedConfig::signer_;
TestCert* SignedConfig::ec_signer_;
TestCert* SignedConfig::cert_signer_;
TestCert* SignedConfig::tls_signer_;
TestCert* SignedConfig::code_signer_;
TestCert* SignedConfig::stranger_;

TEST_F(SignedConfig, AcceptsASignatureOfACertificateIssuedByTheAnchor) {
  WriteSigned(*signer_, *signer_);
  auto c = Load();
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->ServerHost, "mgmt.example");
  EXPECT_EQ(c->ConfigId, "c-1");
  EXPECT_EQ(*CertName(signer_->BareCert()), "Config Signer");
}

TEST_F(SignedConfig, AcceptsTheAnchorItselfAsSigner) {
  WriteSigned(ca_->ca(), ca_->ca());
  EXPECT_TRUE(Load().ok());
}

// An apply replaces the configuration, then its signature (or the other way
// round); killed in between, it leaves a pair that does not verify. The agent
// then starts on the pair from before the apply and puts it back in place.
TEST_F(SignedConfig, StartsOnTheBackupsWhenAnApplyWasCutShort) {
  struct Case {
    std::string name;
    bool config_first;
  };
  for (const Case& c : {Case{"configuration replaced", true}, Case{"signature replaced", false}}) {
    WriteSigned(*signer_, *signer_);
    const std::string old_config = test_support::ReadAll(config_), old_sig = test_support::ReadAll(sig_);
    // The new pair, signed as the server would.
    auto staged = dir_->Write("staged.json", R"({"ServerHost": "mgmt.example", "ConfigId": "c-2", "SignCert": ")" +
                                                 signer_->BareCert() + "\"}");
    const std::string new_sig = test_support::SignFile(*signer_, staged);
    auto u = createPendingFileUpdate(dir_->path(), c.config_first ? config_ : sig_,
                                     c.config_first ? test_support::ReadAll(staged) : new_sig);
    ASSERT_TRUE(u->Commit().ok()) << c.name;
    ASSERT_FALSE(Load().ok()) << c.name;
    ConfigStore store;
    ASSERT_TRUE(store.Load(config_, sig_, Anchor()).ok()) << c.name;
    EXPECT_EQ(store.Current()->ConfigId, "c-1") << c.name;
    EXPECT_EQ(test_support::ReadAll(config_), old_config) << c.name;
    EXPECT_EQ(test_support::ReadAll(sig_), old_sig) << c.name;
    EXPECT_TRUE(Load().ok()) << c.name;
    std::filesystem::remove(dir_->path() / "config.json.bkp");
    std::filesystem::remove(dir_->path() / "config.json.sig.bkp");
  }
  // Without a pair that verifies, the first error stands.
  WriteSigned(*signer_, *stranger_);
  ConfigStore store;
  auto refused = store.Load(config_, sig_, Anchor());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("config signature does not match"), std::string::npos);
}

// A certificate the CA meant for something else (issuing certificates, TLS)
// does not sign configurations.
TEST_F(SignedConfig, SignerKeyUsageMustAllowSigningCode) {
  struct Case {
    std::string name;
    const TestCert* signer;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"certificate signing only", cert_signer_, "sign certificate's key usage does not allow digital signatures"},
           {"TLS server", tls_signer_, "sign certificate's extended key usage does not allow code signing"},
           {"code signing", code_signer_, ""},
       }) {
    WriteSigned(*c.signer, *c.signer);
    auto loaded = Load();
    EXPECT_EQ(loaded.ok() ? "" : loaded.error().message(), c.error) << c.name;
  }
}

TEST_F(SignedConfig, RefusesEveryFaultyFile) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error_part;
  };
  for (const Case& c : std::vector<Case>{
           {"unknown signer, matching signature",
            [&] { WriteSigned(*stranger_, *stranger_); },
            "sign certificate is not issued by the code-signing certificate"},
           {"signature by another key",
            [&] { WriteSigned(*signer_, *stranger_); },
            "config signature does not match"},
           {"changed after signing",
            [&] {
              WriteSigned(*signer_, *signer_);
              auto text = test_support::ReadAll(config_);
              text[text.find("c-1")] = 'd';
              dir_->Write("config.json", text);
            },
            "config signature does not match"},
           {"signature not base64",
            [&] {
              WriteSigned(*signer_, *signer_);
              dir_->Write("config.json.sig", "%%% not base64 %%%");
            },
            "invalid config signature: illegal base64 data at input byte 0"},
           {"truncated signature",
            [&] {
              WriteSigned(*signer_, *signer_);
              auto sig = test_support::ReadAll(sig_);
              dir_->Write("config.json.sig", sig.substr(0, sig.size() / 2));
            },
            ""},
           {"truncated configuration",
            [&] {
              WriteSigned(*signer_, *signer_);
              auto text = test_support::ReadAll(config_);
              dir_->Write("config.json", text.substr(0, text.size() - 10));
            },
            "invalid configuration JSON"},
           {"wrong type", [&] { WriteSigned(*signer_, *signer_, R"(, "ServerPort": "443")"); }, "ServerPort"},
           {"non-RSA signer", [&] { WriteSigned(*ec_signer_, *ec_signer_); }, "signer certificate has no RSA public key"},
           {"garbage sign certificate",
            [&] {
              config_ = dir_->Write("config.json", R"({"SignCert": "QUJD"})");
              sig_ = dir_->Write("config.json.sig", "QUJD");
            },
            "invalid sign certificate"},
           {"no sign certificate",
            [&] {
              config_ = dir_->Write("config.json", "{}");
              sig_ = dir_->Write("config.json.sig", "QUJD");
            },
            "config has no sign certificate"},
           {"missing signature file",
            [&] {
              WriteSigned(*signer_, *signer_);
              std::filesystem::remove(sig_);
            },
            "No such file or directory"},
       }) {
    c.prepare();
    auto r = Load();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message().find(c.error_part), std::string::npos) << c.name << ": " << r.error().message();
  }
}

TEST_F(SignedConfig, NoBuiltInCertificateRefusesEverything) {
  WriteSigned(*signer_, *signer_);
  auto r = LoadVerifiedConfig(config_, sig_, "");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("no code-signing certificate is built in"), std::string::npos);
}

TEST_F(SignedConfig, RefusedFileLeavesThePreviousConfigurationInForce) {
  ConfigStore store;
  WriteSigned(*signer_, *signer_, R"(, "ServerPort": 9443)");
  ASSERT_TRUE(store.Load(config_, sig_, Anchor()).ok());
  auto before = store.Current();
  EXPECT_EQ(before->ServerPort, 9443);

  WriteSigned(*signer_, *signer_, R"(, "ServerPort": "x")");
  EXPECT_FALSE(store.Load(config_, sig_, Anchor()).ok());
  WriteSigned(*stranger_, *stranger_, R"(, "ServerPort": 1)");
  EXPECT_FALSE(store.Load(config_, sig_, Anchor()).ok());
  EXPECT_EQ(store.Current(), before);
  EXPECT_EQ(store.Current()->ServerPort, 9443);
}

TEST_F(SignedConfig, TlsSettingsCarryTheClientPair) {
  Config c;
  c.HttpHost = "mgmt.example";
  c.TlsClientCert = signer_->BareCert();
  c.TlsClientKey = signer_->BareRsaKey();
  auto tls = c.TLSConfig();
  ASSERT_TRUE(tls.ok()) << tls.error().message();
  EXPECT_EQ(tls->server_name, "mgmt.example");
  BIO* cert_bio = BIO_new_mem_buf(tls->client_cert_pem.data(), static_cast<int>(tls->client_cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EXPECT_NE(cert, nullptr);
  BIO* key_bio = BIO_new_mem_buf(tls->client_key_pem.data(), static_cast<int>(tls->client_key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(X509_check_private_key(cert, key), 1);
  EVP_PKEY_free(key);
  X509_free(cert);
  BIO_free(key_bio);
  BIO_free(cert_bio);
  EXPECT_EQ(Config{}.TLSConfig().error().message(), "client certificate: zero length data");
}

}  // namespace
}  // namespace travik

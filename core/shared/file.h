// file.h — what the engine knows of one file: File with its digests (Hash),
// executable kind (FileType), version information (FileVersion in two stored
// forms), carried content (FileContent) and code-signing status (Sign).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/expirable.h"
#include "core/serde/versioned.h"
#include "core/records/clonable_rw_lock.h"
#include "core/serde/collections.h"
#include "core/serde/enums.h"
#include "core/serde/raw.h"

namespace zoral::types {

namespace sz = ::zoral::serde;

struct Hash {
  std::string md5;
  std::string sha1;
  static constexpr auto serde = sz::record<Hash>("Hash", "zoral::types",
      sz::field(&Hash::md5, "md5").omit_if_empty(), sz::field(&Hash::sha1, "sha1").omit_if_empty()).defaulted();
};

enum class FileType : std::uint64_t { Other = 0, FileExe = 1, FileDll = 2 };
namespace sign {
enum class SignStatus : std::uint64_t { NoSign = 0, NotVerified = 1, Verified = 2, RootNoTrust = 3 };
}  // namespace sign

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct EnumTraits<types::FileType> {
  static constexpr std::string_view kName = "FileType", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"Other", "FileExe", "FileDll"};
  static constexpr std::uint64_t kCodes[] = {0, 1, 2};
  static constexpr std::string_view kSchemaNames[] = {"OTHER", "FILE_EXE", "FILE_DLL"};
};

template <>
struct EnumTraits<types::sign::SignStatus> {
  static constexpr std::string_view kName = "SignStatus", kNamespace = "zoral::types::sign";
  static constexpr std::string_view kVariants[] = {"NoSign", "NotVerified", "Verified", "RootNoTrust"};
};

}  // namespace zoral::serde

namespace zoral::types {

// The content of a file carried by an event.
struct FileContent {
  enum class Kind : std::uint8_t { DecodedString, DecodedBytes, Encoded };
  Kind kind = Kind::DecodedString;
  std::string text;                 // DecodedString, Encoded
  std::vector<std::uint8_t> bytes;  // DecodedBytes
};

struct FileVersionV1 {
  std::int64_t check_error = 0;
  std::string company_name;
  std::string file_description;
  std::string file_version;
  std::string product_name;
  std::string product_version;
  std::optional<std::string> original_file_name;
  static constexpr auto serde = sz::record<FileVersionV1>("FileVersionV1", "zoral::types",
      sz::field(&FileVersionV1::check_error, "CheckError").named("check_error"),
      sz::field(&FileVersionV1::company_name, "CompanyName").named("company_name").omit_if_empty(),
      sz::field(&FileVersionV1::file_description, "FileDescription").named("file_description").omit_if_empty(),
      sz::field(&FileVersionV1::file_version, "FileVersion").named("file_version").omit_if_empty(),
      sz::field(&FileVersionV1::product_name, "ProductName").named("product_name").omit_if_empty(),
      sz::field(&FileVersionV1::product_version, "ProductVersion").named("product_version").omit_if_empty(),
      sz::field(&FileVersionV1::original_file_name, "OriginalFileName").named("original_file_name").omit_if_absent())
      .defaulted();
};

struct FileVersion {
  std::int64_t check_error = 0;
  std::string company_name;
  std::string file_description;
  std::string file_version;
  std::string product_name;
  std::string product_version;
  std::optional<std::string> original_file_name;
  static constexpr auto serde = sz::record<FileVersion>("FileVersion", "zoral::types",
      sz::field(&FileVersion::check_error, "CheckError").named("check_error"),
      sz::field(&FileVersion::company_name, "CompanyName").named("company_name").omit_if_empty(),
      sz::field(&FileVersion::file_description, "FileDescription").named("file_description").omit_if_empty(),
      sz::field(&FileVersion::file_version, "FileVersion").named("file_version").omit_if_empty(),
      sz::field(&FileVersion::product_name, "ProductName").named("product_name").omit_if_empty(),
      sz::field(&FileVersion::product_version, "ProductVersion").named("product_version").omit_if_empty(),
      sz::field(&FileVersion::original_file_name, "OriginalFileName").named("original_file_name").omit_if_absent())
      .defaulted();
};

struct FileVersionFamily {
  using Layouts = std::tuple<FileVersionV1, FileVersion>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "FileVersionEnum";
  static FileVersion upgrade(FileVersionV1&& v) {
    return FileVersion{v.check_error, std::move(v.company_name), std::move(v.file_description), std::move(v.file_version),
                       std::move(v.product_name), std::move(v.product_version), std::move(v.original_file_name)};
  }
};
using FileVersionEnum = sz::Versioned<FileVersionFamily>;

namespace sign {

// The six fields in declaration order; the two lower-case forms are derived
// by the reader and never stored.
struct SignFields {
  std::string event_id;
  std::string subject_name;
  std::string subject_name_norm;
  std::string issuer_name;
  std::string issuer_name_norm;
  SignStatus status = SignStatus::NoSign;
  static constexpr auto serde = sz::record<SignFields>("Sign", "zoral::types::sign",
      sz::field(&SignFields::event_id, "event_id"), sz::field(&SignFields::subject_name, "subject_name"),
      sz::field(&SignFields::subject_name_norm, "subject_name_norm"), sz::field(&SignFields::issuer_name, "issuer_name"),
      sz::field(&SignFields::issuer_name_norm, "issuer_name_norm"), sz::field(&SignFields::status, "status").hidden());
};

// Sign keeps its derived lower-case fields out of its stored form and reads
// only the map form, refusing keys it does not know.
struct SignCodec;

struct Sign : SignFields {
  using serde_codec = SignCodec;
  // Builds a complete record, lower-case forms included.
  static Sign make(std::string event_id, std::string subject_name, std::string issuer_name, SignStatus status);
};

}  // namespace sign

struct File {
  std::string event_id;
  std::string path;
  std::optional<sign::Sign> sign;
  std::optional<Hash> hash;
  std::optional<std::uint64_t> size;
  std::optional<FileType> file_type;
  std::optional<SystemTime> created_at;
  std::optional<FileVersionEnum> file_version;
  std::optional<bool> deleted;
  std::optional<std::string> creator;
  std::optional<std::string> file_id;
  std::optional<bool> is_suspicious;
  std::optional<std::string> ns_relative_path;
  std::optional<std::int64_t> owner_user_id;
  std::optional<std::string> owner_user_name;
  std::optional<std::int64_t> owner_group_id;
  std::optional<std::string> owner_group_name;
  std::optional<std::int64_t> attributes;
  std::optional<std::string> attributes_string;
  std::optional<std::int64_t> inode_number;
  std::optional<std::string> fs_type;

  static constexpr auto serde = sz::record<File>("File", "zoral::types",
      sz::field(&File::event_id, "event_id").omit_if_empty(),
      sz::field(&File::path, "path").omit_if_empty().doc_("Note: Used as AbsoluteFilePath in Linux and Macos"),
      sz::field(&File::sign, "sign").omit_if_absent(), sz::field(&File::hash, "hash").omit_if_absent(),
      sz::field(&File::size, "size").omit_if_absent(), sz::field(&File::file_type, "file_type").omit_if_absent(),
      sz::field(&File::created_at, "created_at").omit_if_absent().hidden(),
      sz::field(&File::file_version, "file_version").omit_if_absent().doc_("For FileChanged event only."),
      sz::field(&File::deleted, "deleted").omit_if_absent().doc_(
          "TODO: make it a plain bool (not Option) after the migration of stored contexts"),
      sz::field(&File::creator, "creator").omit_if_absent(), sz::field(&File::file_id, "file_id").omit_if_absent(),
      sz::field(&File::is_suspicious, "is_suspicious").omit_if_absent(),
      sz::field(&File::ns_relative_path, "ns_relative_path").omit_if_absent(),
      sz::field(&File::owner_user_id, "owner_user_id").omit_if_absent(),
      sz::field(&File::owner_user_name, "owner_user_name").omit_if_absent(),
      sz::field(&File::owner_group_id, "owner_group_id").omit_if_absent(),
      sz::field(&File::owner_group_name, "owner_group_name").omit_if_absent(),
      sz::field(&File::attributes, "attributes").omit_if_absent(),
      sz::field(&File::attributes_string, "attributes_string").omit_if_absent(),
      sz::field(&File::inode_number, "inode_number").omit_if_absent(),
      sz::field(&File::fs_type, "fs_type").omit_if_absent()).defaulted();
};

}  // namespace zoral::types

namespace zoral::serde {



template <>
struct Codec<types::FileContent> {
  using C = types::FileContent;
  static constexpr std::string_view kName = "FileContent";
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kVariants[] = {"DecodedString", "DecodedBytes", "Encoded"};
  static void write(const C& v, std::string& out);
  static bool read(const Value& v, C& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::types"), "FileContent", true}; }
  static sigma::SigmaFields export_fields();
  static void sigma_extend(sigma::SigmaSchema& s);
  static sigma::RuntimeValue lens(const C& v, sigma::OffsetPath p);
  static void feed(const C& v, Hasher& h) {
    h.unit(static_cast<std::uint64_t>(v.kind));
    Codec<std::string>::feed(v.text, h);
    Codec<std::vector<std::uint8_t>>::feed(v.bytes, h);
  }
  static bool eq(const C& a, const C& b) { return a.kind == b.kind && a.text == b.text && a.bytes == b.bytes; }
  static std::size_t children(const C& v, SizeCtx& c) {
    return Codec<std::string>::children(v.text, c) + Codec<std::vector<std::uint8_t>>::children(v.bytes, c);
  }
  static void debug(const C& v, std::string& out);
  static bool empty(const C&) { return false; }
};


}  // namespace zoral::serde

namespace zoral::types::sign {

struct SignCodec : sz::DelegatingCodec<SignFields> {
  static constexpr std::string_view kName = "Sign";
  static void write(const Sign& v, std::string& out);
  static bool read(const sz::Value& v, Sign& out, sz::Ctx& ctx);
  static sz::Value schema(sz::SchemaGenerator& g);
};

}  // namespace zoral::types::sign

// Compiled once, in file.cc.
namespace zoral::serde {
extern template struct Codec<types::Hash>;
extern template struct Codec<types::FileVersionV1>;
extern template struct Codec<types::FileVersion>;
extern template struct Codec<types::FileVersionEnum>;
extern template struct Codec<types::sign::SignFields>;
extern template struct Codec<types::File>;
}  // namespace zoral::serde

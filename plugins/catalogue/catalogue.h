// catalogue.h — the fixed identities of the engine's 345 built-in signatures: registration
// name, type name, uuid, severity, title and the family and technique lists they answer.
// Everything here is a constant of the program; asking allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zoral::plugins::catalogue {

inline constexpr std::size_t kBuiltinSignatureCount = 345;
inline constexpr std::size_t kGeneratedSignatureCount = 326;
inline constexpr std::size_t kHandWrittenSignatureCount = 19;

struct SignatureIdentity {
  int position;                    // place in the plugin load order (10 to 354)
  std::string_view name;           // registration name
  std::string_view type_name;
  std::string_view uuid;           // empty: the signature answers none
  std::optional<std::int32_t> severity;  // none: worked out from the signature's marks
  std::string_view description;
  std::span<const std::string_view> families;
  std::span<const std::string_view> mitre;
  bool generated;                  // generated from a Sigma rule (else hand-written)
};

// All built-in signatures in load order: the generated ones in byte order of their names,
// then the hand-written ones.
std::span<const SignatureIdentity> builtin_signatures();

// The identity filed under a registration name; null when no built-in signature has it.
const SignatureIdentity* find_builtin_signature(std::string_view name);

}  // namespace zoral::plugins::catalogue

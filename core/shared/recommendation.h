// recommendation.h — advice that comes with a detection: a recommended action
// (Recommendation) aimed at a resource of the host (ResourceLink), its level
// (RecomLevel) and where it came from (RecommendationSources).
#pragma once

#include <unordered_set>

#include "core/shared/file.h"

namespace zoral::types {

namespace resource {
struct File {
  std::string path;
  static constexpr auto serde = sz::record<File>("File", "zoral::types", sz::field(&File::path, "path"))
                                    .variant_of("ResourceLink::File");
};
struct Process {
  std::string image_path;
  std::string uid;
  std::uint64_t pid = 0;
  static constexpr auto serde = sz::record<Process>("Process", "zoral::types",
      sz::field(&Process::image_path, "image_path"), sz::field(&Process::uid, "uid"), sz::field(&Process::pid, "pid"))
      .variant_of("ResourceLink::Process");
};
struct Registry {
  std::string key;
  static constexpr auto serde = sz::record<Registry>("Registry", "zoral::types", sz::field(&Registry::key, "key"))
                                    .variant_of("ResourceLink::Registry");
};
}  // namespace resource

struct ResourceLinkTag {
  static constexpr std::string_view kName = "ResourceLink", kNamespace = "zoral::types", kTagKey = "kind";
  static constexpr std::string_view kDescription =
      "Recommendation resource enumeration with info sufficient to identify the resource";
};
using ResourceLink = sz::Tagged<ResourceLinkTag, sz::Case<"file", resource::File>,
                                sz::Case<"process", resource::Process>, sz::Case<"registry", resource::Registry>>;

// Ordered: Low < Medium < High.
enum class RecomLevel : std::uint8_t { Low, Medium, High };

}  // namespace zoral::types

template <>
struct zoral::serde::EnumTraits<zoral::types::RecomLevel> {
  static constexpr std::string_view kName = "RecomLevel", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"low", "medium", "high"};
  static constexpr std::string_view kDebugNames[] = {"Low", "Medium", "High"};
  static constexpr std::string_view kDescription = "Recommendation Level";
};

namespace zoral::types {

// Equal (and hashing alike) when title and resource are equal, so it serves
// as a table key: sz::Hash<Recommendation>, sz::Equal<Recommendation>.
struct Recommendation {
  std::string title;
  std::optional<ResourceLink> resource;
  static constexpr auto serde = sz::record<Recommendation>("Recommendation", "zoral::types",
      sz::field(&Recommendation::title, "title").doc_("Short description of recommended user action"),
      sz::field(&Recommendation::resource, "resource").omit_if_absent().doc_("Target of action, e.g. full file path"))
      .describe("Recommended action from signatures");
};

struct RecommendationSources {
  RecomLevel level = RecomLevel::Low;
  std::unordered_set<std::string> event_ids;
  std::unordered_set<std::string> signature_names;

  // Takes the higher level and the union of both sets.
  void add_from(RecommendationSources&& other) {
    if (other.level > level) level = other.level;
    event_ids.merge(other.event_ids);
    signature_names.merge(other.signature_names);
  }

  static constexpr auto serde = sz::record<RecommendationSources>("RecommendationSources", "zoral::types",
      sz::field(&RecommendationSources::level, "level"), sz::field(&RecommendationSources::event_ids, "event_ids"),
      sz::field(&RecommendationSources::signature_names, "signature_names"))
      .describe("References to entities which produced the recommendation");
};

}  // namespace zoral::types

// Compiled once, in recommendation.cc.
namespace zoral::serde {
extern template struct Codec<types::resource::File>;
extern template struct Codec<types::resource::Process>;
extern template struct Codec<types::resource::Registry>;
extern template struct Codec<types::ResourceLink>;
extern template struct Codec<types::Recommendation>;
extern template struct Codec<types::RecommendationSources>;
}  // namespace zoral::serde

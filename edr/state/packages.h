// packages.h — the package managers present on the host and the packages
// each of them lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace travik::state {

struct Package {
  std::string Name, Version, Source;
  std::string GetName() const { return Name.empty() ? "Unknown" : Name; }
  std::string GetVersion() const { return Version.empty() ? "Unknown" : Version; }
  std::string GetSource() const { return Source.empty() ? "Unknown" : Source; }
  std::string String() const;  // "name - version (source)"
};

using PackageManagerType = std::string;

class PackageManager {
 public:
  PackageManager(PackageManagerType type, std::string executable)
      : Type(std::move(type)), Executable(std::move(executable)) {}
  virtual ~PackageManager() = default;
  std::string String() const { return Type; }
  // Scanners answer their packages; a plain manager is only named.
  virtual bool IsScanner() const { return false; }
  virtual std::vector<Package> GetInstalledPackages() const { return {}; }

  const PackageManagerType Type;
  const std::string Executable;
};

class FlatpakPackageManager final : public PackageManager {
 public:
  using PackageManager::PackageManager;
  bool IsScanner() const override { return true; }
  std::vector<Package> GetInstalledPackages() const override;
};
class AptPackageManager final : public PackageManager {
 public:
  using PackageManager::PackageManager;
  bool IsScanner() const override { return true; }
  std::vector<Package> GetInstalledPackages() const override;
};
class DpkgPackageManager final : public PackageManager {
 public:
  using PackageManager::PackageManager;
  bool IsScanner() const override { return true; }
  std::vector<Package> GetInstalledPackages() const override;
};
class DnfPackageManager final : public PackageManager {
 public:
  using PackageManager::PackageManager;
  bool IsScanner() const override { return true; }
  std::vector<Package> GetInstalledPackages() const override;
};
class PacmanPackageManager final : public PackageManager {
 public:
  using PackageManager::PackageManager;
  bool IsScanner() const override { return true; }
  std::vector<Package> GetInstalledPackages() const override;
};

// The known managers found in PATH, in the order "pacman", "pamac", "yay",
// "dnf", "yum", "dpkg", "apt", "snap", "flatpak".
std::vector<std::shared_ptr<PackageManager>> GetPackageManagers();

// Parsers of each manager's listing text (header line included).
std::vector<Package> ParseFlatpakList(const std::string& text);
std::vector<Package> ParseAptList(const std::string& text);
std::vector<Package> ParseDpkgList(const std::string& text);
std::vector<Package> ParseDnfList(const std::string& text);
std::vector<Package> ParsePacmanList(const std::string& text);
// Fills Source of each package from `apt show` output.
void FillAptSources(const std::string& show_text, std::vector<Package>* packages);
// dpkg's names with apt's facts where apt lists the same name.
std::vector<Package> MergeDebian(const std::vector<Package>& dpkg, const std::vector<Package>& apt);

class MultiPackageManagerScanner {
 public:
  explicit MultiPackageManagerScanner(std::vector<std::shared_ptr<PackageManager>> scanners)
      : scanners_(std::move(scanners)) {}
  std::vector<Package> GetInstalledPackages() const;

 private:
  std::vector<std::shared_ptr<PackageManager>> scanners_;
};

MultiPackageManagerScanner NewMultiPackageManagerScanner();

}  // namespace travik::state

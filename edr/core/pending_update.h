// pending_update.h — replacing agent files through temporary copies, keeping
// a ".bkp" of each old file so that a group of replacements can be undone.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "edr/core/error.h"
#include "edr/core/file_util.h"

namespace travik {

class PendingFileUpdate {
 public:
  std::filesystem::path DestPath;
  bool StoreBackup = true;
  std::filesystem::path TmpFile;

  // Puts the new contents in place, after a backup of an existing destination.
  // The destination keeps its owner and mode (a new one is 0600); the backup
  // is 0600, and a restore gives the file back its owner and mode.
  Result<void> Commit();
  Result<void> createBackup();
  Result<void> restoreBackup();
  Result<void> Revert() { return restoreBackup(); }
  Result<void> Cleanup();

  // The destination path, normalised, with ".bkp" appended.
  std::filesystem::path BackupPathFor() const;
  const std::optional<std::filesystem::path>& backupPath() const { return backup_path_; }

 private:
  std::optional<std::filesystem::path> backup_path_;
  std::optional<FileOwnership> original_;  // of the destination when backed up
};

// Writes `contents` to a new "upd-<n>" file (0600) in `dir`.
Result<PendingFileUpdate> createPendingFileUpdate(const std::filesystem::path& dir,
                                                  const std::filesystem::path& dest, std::string_view contents);
Result<PendingFileUpdate> createPendingFileUpdateFromFile(const std::filesystem::path& dir,
                                                          const std::filesystem::path& dest,
                                                          const std::filesystem::path& source);

enum ApplyUpdateFlags : int {
  ApplyContinueOnError = 2,  // a failing file is undone alone; the others go on
  ApplyWithoutBackup = 4,    // commit every file without a backup
};

class PendingUpdate {
 public:
  // Commits every file; when one fails, the ones already committed are put back.
  Result<void> Apply(int flags = 0);
  // Removes the temporary files and the temporary directory.
  Result<void> Discard();
  Result<PendingFileUpdate*> LookupFile(const std::filesystem::path& dest);

  std::map<std::string, PendingFileUpdate> filesUpdate;
  std::filesystem::path tempDir;
};

// Makes a "config-update-<n>" directory (0700) in `dir`.
Result<PendingUpdate> createPendingUpdate(const std::filesystem::path& dir);

}  // namespace travik

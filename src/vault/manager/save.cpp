#include "vault/manager/save.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "common/side_task.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/file/sealed_write.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/manager.h"
#include "vault/manager/search.h"
#include "vault/model/validate.h"

namespace tamberlyn::vault {

namespace {

// A failed writing step, and whether anything had been written when it failed.
struct WriteFailure {
  VaultError error;
  bool wrote_anything = false;
};

std::unexpected<WriteFailure> before_writing(VaultError error) {
  return std::unexpected(WriteFailure{std::move(error), false});
}
std::unexpected<WriteFailure> after_writing(VaultError error) {
  return std::unexpected(WriteFailure{std::move(error), true});
}

// vault.tmbl must be our own file: a symbolic link in its place is UnsafePath. A name that does
// not resolve (missing, or a link to nothing) is fine: the rename replaces the entry itself.
std::expected<void, VaultError> check_vault_file_entry(const VaultStorage& storage) {
  if (storage.vault_path != storage.dir / kVaultFileName) {
    return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
  }
  const std::string name(kVaultFileName);
  if (!fs::stat_at(storage.dir_fd.get(), name, fs::Follow::Yes)) return {};
  auto entry = fs::stat_at(storage.dir_fd.get(), name, fs::Follow::No);
  if (!entry) return std::unexpected(VaultError::from_fs(entry.error()));
  if (S_ISLNK(entry->st_mode)) return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
  return {};
}

// The serialised envelope, refused when the reader would refuse the file it makes.
std::expected<std::string, VaultError> serialize_for_disk(const VaultEnvelope& envelope) {
  std::string text = TMBL_TRY(write_vault_envelope_json(envelope));
  if (text.empty() || text.size() > kMaxEnvelopeBytes) {
    return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  }
  return text;
}

// The body of a save whose envelope text is made while vault.tmbl is written.
struct StreamedBody {
  std::span<const std::uint8_t, 32> root_key;
  SecretString plaintext;
};

// What goes into the temporary file: the whole text, or the envelope's frame around the body's
// text as its seal makes it.
struct VaultFileContent {
  std::string whole;
  std::optional<VaultEnvelopeFrame> frame;
  std::optional<VaultBodySeal> seal;
};

// Writeback of what is written is started every so many bytes, so that the device works while
// the rest is encrypted and the final flush has less to wait for.
constexpr std::size_t kSaveWritebackBytes = 1 << 20;

std::expected<void, VaultError> write_vault_content(VaultFileContent& content, int fd,
                                                    VaultFileOps& ops) {
  if (!content.seal) {
    if (auto written = ops.write_file(fd, as_bytes(content.whole)); !written) {
      return std::unexpected(VaultError::from_fs(written.error()));
    }
    return {};
  }
  std::uint64_t offset = 0;
  std::uint64_t unflushed = 0;
  auto put = [&](std::string_view text) -> std::expected<void, VaultError> {
    if (auto written = ops.write_file(fd, as_bytes(text)); !written) {
      return std::unexpected(VaultError::from_fs(written.error()));
    }
    offset += text.size();
    unflushed += text.size();
    if (unflushed >= kSaveWritebackBytes) {
      // A hint: the fsync after the last piece still does the flushing.
      (void)::sync_file_range(fd, static_cast<off64_t>(offset - unflushed),
                              static_cast<off64_t>(unflushed), SYNC_FILE_RANGE_WRITE);
      unflushed = 0;
    }
    return {};
  };
  TMBL_TRY_VOID(put(content.frame->head));
  for (;;) {
    const std::string_view piece = TMBL_TRY(content.seal->next_piece());
    if (piece.empty()) break;
    TMBL_TRY_VOID(put(piece));
  }
  return put(content.frame->tail);
}

std::expected<void, WriteFailure> store_attachment_files(const VaultStorage& storage,
                                                         const VaultEnvelope& envelope,
                                                         VaultFileOps& ops) {
  auto dir = ops.open_attachments_directory(storage.dir_fd.get());
  if (!dir) return after_writing(VaultError::from_fs(dir.error()));
  const std::filesystem::path attachments_dir = storage.dir / kAttachmentsDirName;
  for (const Blob& blob : envelope.attachments) {
    if (auto stored = ops.store_attachment(blob, attachments_dir); !stored) {
      return after_writing(std::move(stored).error());
    }
  }
  if (auto synced = ops.sync_directory(dir->get()); !synced) {
    return after_writing(VaultError::from_fs(synced.error()));
  }
  return {};
}

// The old vault.tmbl, held open (O_PATH: no open of its content) across the rename so that the
// rename does not free its blocks; closing the descriptor does, later and on another thread.
fs::UniqueFd hold_replaced_file(int dir_fd) {
  auto held = fs::open_handle_at(dir_fd, std::string(kVaultFileName));
  return held ? std::move(*held) : fs::UniqueFd();
}

// Temporary file, write, flush, rename over vault.tmbl, mode 0600, directory flush. Before the
// rename a failure removes the temporary file and leaves vault.tmbl as it was. The replaced file
// is handed back still open (see hold_replaced_file).
std::expected<fs::UniqueFd, WriteFailure> replace_vault_file(const VaultStorage& storage,
                                                             VaultFileContent& content,
                                                             VaultFileOps& ops) {
  const int dir_fd = storage.dir_fd.get();
  const std::string temp = fs::temporary_name(kVaultFileName);
  auto file = ops.create_temp_file(dir_fd, temp);
  if (!file) return after_writing(VaultError::from_fs(file.error()));

  auto fail_before_rename = [&](VaultError error) {
    (void)ops.remove_file(dir_fd, temp);
    return after_writing(std::move(error));
  };
  if (auto written = write_vault_content(content, file->get(), ops); !written) {
    return fail_before_rename(std::move(written).error());
  }
  if (auto synced = ops.sync_file(file->get()); !synced) {
    return fail_before_rename(VaultError::from_fs(synced.error()));
  }
  fs::UniqueFd replaced = hold_replaced_file(dir_fd);
  if (auto renamed = ops.rename_file(dir_fd, temp, std::string(kVaultFileName)); !renamed) {
    return fail_before_rename(VaultError::from_fs(renamed.error()));
  }
  // From here on the old file may already be gone.
  if (auto mode = ops.set_file_mode(file->get(), 0600); !mode) {
    return after_writing(VaultError::from_fs(mode.error()));
  }
  if (auto synced = ops.sync_directory(dir_fd); !synced) {
    return after_writing(VaultError::from_fs(synced.error()));
  }
  return replaced;
}

std::expected<fs::UniqueFd, WriteFailure> write_steps(const VaultStorage& storage,
                                                      const VaultEnvelope& envelope,
                                                      VaultFileOps& ops) {
  if (auto checked = check_vault_file_entry(storage); !checked) {
    return before_writing(std::move(checked).error());
  }
  // Serialised, and its size checked, before any file is touched: a file the reader would
  // refuse must never replace a good one.
  VaultFileContent content;
  auto text = serialize_for_disk(envelope);
  if (!text) return before_writing(std::move(text).error());
  content.whole = std::move(*text);
  if (!envelope.attachments.empty()) {
    TMBL_TRY_VOID(store_attachment_files(storage, envelope, ops));
  }
  return replace_vault_file(storage, content, ops);
}

// write_steps for a body sealed while the file is written: the envelope's frame is made and its
// size checked before any file is touched; the envelope's body text is complete on success.
std::expected<fs::UniqueFd, WriteFailure> write_steps_sealing(const VaultStorage& storage,
                                                              VaultEnvelope& envelope,
                                                              StreamedBody body,
                                                              VaultFileOps& ops) {
  if (auto checked = check_vault_file_entry(storage); !checked) {
    return before_writing(std::move(checked).error());
  }
  VaultFileContent content;
  auto seal = VaultBodySeal::start(envelope, body.root_key, std::move(body.plaintext));
  if (!seal) return before_writing(std::move(seal).error());
  auto frame = write_vault_envelope_frame(envelope, seal->text_size());
  if (!frame) return before_writing(std::move(frame).error());
  content.seal.emplace(std::move(*seal));
  content.frame.emplace(std::move(*frame));
  if (!envelope.attachments.empty()) {
    TMBL_TRY_VOID(store_attachment_files(storage, envelope, ops));
  }
  return replace_vault_file(storage, content, ops);
}

VaultFileOps& ops_of(VaultManager& manager) {
  if (!manager.file_ops) manager.file_ops = std::make_shared<VaultFileOps>();
  return *manager.file_ops;
}

bool is_missing_file(const VaultError& error) {
  const VaultErrorSource* source = vault_error_source(error);
  return error.kind() == VaultErrorKind::Storage && source != nullptr &&
         source->code == std::errc::no_such_file_or_directory;
}

// After a failed writing step: keep the old session when vault.tmbl is the old file, otherwise
// lock. The new envelope and the working session are released by the caller's scope.
VaultError handle_write_failure(VaultManager& manager, WriteFailure failure) {
  if (!failure.wrote_anything) return std::move(failure.error);

  auto on_disk = read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
  bool unchanged = false;
  if (on_disk && manager.envelope) {
    auto now_text = write_vault_envelope_json(*on_disk);
    auto old_text = write_vault_envelope_json(*manager.envelope);
    unchanged = now_text && old_text && *now_text == *old_text;
  }
  if (unchanged) {
    // Only files this attempt wrote are unlisted by the old envelope.
    (void)sweep_unreferenced_attachments(manager.storage, manager.envelope->attachments);
    return std::move(failure.error);
  }
  if (!manager.envelope && !on_disk && is_missing_file(on_disk.error())) {
    (void)remove_vault_file_and_attachments(manager.storage);
  }
  end_vault_session(manager);
  if (on_disk) {
    manager.envelope = std::move(*on_disk);
    manager.envelope_stale = false;
  } else {
    manager.envelope_stale = true;
  }
  return std::move(failure.error);
}

// Takes the working session over: whatever is not installed is released on return. With
// `sealing` (the body's plaintext, wiped once encrypted) the envelope's body is sealed while
// vault.tmbl is written.
std::expected<void, VaultError> commit(VaultManager& manager, VaultEnvelope envelope,
                                       VaultSession working,
                                       std::optional<SecretString> sealing = {}) {
  VaultSessionRelease release(working);
  // Without a session there is no old index to update: the new one is built in full, on a
  // second thread while the files are written and synced. It only reads the records' texts.
  std::optional<SideTask<SearchIndex>> full_index;
  if (!manager.session) {
    full_index.emplace("tamberlyn-search-index", [&records = working.document.records] {
      return build_search_index(records);
    });
  }
  auto written =
      sealing ? write_steps_sealing(manager.storage, envelope,
                                    StreamedBody{working.root_key.span(), std::move(*sealing)},
                                    ops_of(manager))
              : write_steps(manager.storage, envelope, ops_of(manager));
  std::optional<SearchIndex> built;
  if (full_index) built.emplace(full_index->take());
  full_index.reset();
  if (!written) return std::unexpected(handle_write_failure(manager, std::move(written).error()));

  // The replaced file's blocks are freed on a second thread while the session is installed.
  std::optional<SideTask<bool>> free_replaced;
  if (written->get() >= 0) {
    free_replaced.emplace("tamberlyn-save-free", [replaced = written->release()] {
      fs::UniqueFd(replaced).reset();
      return true;
    });
  }

  // The new files are in place: drop the references to the temporary directories.
  assign_envelope_blob_paths(envelope.attachments, manager.storage.dir);
  assign_field_attachment_paths(working.document.records, manager.storage.dir);
  clear_search_session(manager);

  const AnchorRecord state = rollback_anchor_state(envelope.vault_id, working.document);
  auto anchored = manager.anchor_store->store(state);
  if (!anchored) anchored = manager.anchor_store->store(state);
  manager.envelope = std::move(envelope);

  if (!anchored) {
    // The new state is on disk; the next unlock checks it against the older anchor.
    release_vault_session(working);
    end_vault_session(manager);
    return std::unexpected(VaultError(VaultErrorKind::AnchorUnavailable));
  }

  // The index is that of the old session's records (or empty): only changed fields are indexed
  // again.
  if (manager.session) {
    update_search_index(manager.search_index, manager.session->document.records,
                        working.document.records);
    release_vault_session(*manager.session);
  } else {
    drop_search_index_entries(manager.search_index);
    manager.search_index = std::move(*built);
  }
  manager.session = std::move(working);
  (void)sweep_unreferenced_attachments(manager.storage, manager.envelope->attachments);
  return {};
}

// True when encrypt_vault_body would write an attachment file: an image or file field whose
// value has no encrypted file yet.
bool stages_attachment_files(std::span<const VaultRecord> records) {
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.kind != FieldKind::Text && !field.attachment) return true;
    }
  }
  return false;
}

// The new envelope of a save: the current one without its body, which the encryption replaces.
VaultEnvelope envelope_for_save(const VaultEnvelope& current) {
  VaultEnvelope next;
  next.magic = current.magic;
  next.format_version = current.format_version;
  next.vault_id = current.vault_id;
  next.kdf = current.kdf;
  next.salt = current.salt;
  next.wrap_nonce = current.wrap_nonce;
  next.wrapped_root_key = current.wrapped_root_key;
  next.attachments = clone_envelope_blobs(current.attachments);
  return next;
}

}  // namespace

std::expected<void, VaultError> save_unlocked_vault(VaultManager& manager, VaultSession working) {
  VaultSessionRelease release(working);
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  VaultEnvelope envelope = envelope_for_save(*manager.envelope);
  // A document that no open would accept must not replace one that opens, so the check comes
  // before anything is written. Where the save stages attachment files it comes first; where it
  // stages none, the steps before the file's writing only read the document and write nothing,
  // so the check runs beside them on a second thread.
  std::optional<SideTask<std::expected<void, VaultError>>> check;
  if (stages_attachment_files(working.document.records)) {
    TMBL_TRY_VOID(check_vault_document(working.document));
  } else {
    check.emplace("tamberlyn-save-check", [&document = std::as_const(working.document)] {
      return check_vault_document(document);
    });
  }
  auto attachments = encrypt_attachment_blobs(
      working.document.records, AttachmentReencryption::KeepExisting, manager.storage.dir);
  std::optional<SecretString> plaintext;
  if (attachments) plaintext.emplace(write_vault_document_json(working.document));
  if (check) TMBL_TRY_VOID(check->take());
  if (!attachments) return std::unexpected(std::move(attachments).error());
  envelope.attachments = std::move(*attachments);
  // The body is encrypted and encoded piece by piece as vault.tmbl is written.
  return commit(manager, std::move(envelope), std::move(working), std::move(plaintext));
}

std::expected<void, VaultError> save_vault_with_attachments(VaultManager& manager,
                                                            VaultEnvelope envelope,
                                                            VaultSession working) {
  VaultSessionRelease release(working);
  TMBL_TRY_VOID(check_vault_document(working.document));
  return commit(manager, std::move(envelope), std::move(working));
}

std::expected<void, VaultError> save_new_vault(VaultManager& manager, VaultEnvelope& envelope,
                                               VaultDocument& document) {
  TMBL_TRY_VOID(check_vault_document(document));
  std::optional<VaultError> failed;
  if (auto written = write_steps(manager.storage, envelope, ops_of(manager)); !written) {
    // Nothing to undo when nothing was written; never remove a file this call did not write.
    if (!written.error().wrote_anything) return std::unexpected(std::move(written.error().error));
    failed = std::move(written.error().error);
  } else if (auto anchored =
                 manager.anchor_store->store(rollback_anchor_state(envelope.vault_id, document));
             !anchored) {
    failed = std::move(anchored).error();
  }
  if (failed) {
    if (auto removed = remove_vault_file_and_attachments(manager.storage); !removed) {
      return std::unexpected(std::move(removed).error());
    }
    return std::unexpected(std::move(*failed));
  }
  assign_envelope_blob_paths(envelope.attachments, manager.storage.dir);
  assign_field_attachment_paths(document.records, manager.storage.dir);
  (void)sweep_unreferenced_attachments(manager.storage, envelope.attachments);
  return {};
}

std::expected<void, VaultError> write_vault_files(const VaultStorage& storage,
                                                  const VaultEnvelope& envelope) {
  VaultFileOps ops;
  return write_vault_files(storage, envelope, ops);
}

std::expected<void, VaultError> write_vault_files(const VaultStorage& storage,
                                                  const VaultEnvelope& envelope,
                                                  VaultFileOps& ops) {
  if (auto written = write_steps(storage, envelope, ops); !written) {
    return std::unexpected(std::move(written.error().error));
  }
  return {};
}

std::expected<void, fs::FsError> sync_directory(const std::filesystem::path& dir) {
  auto fd = fs::open_directory(dir);
  if (!fd) return std::unexpected(std::move(fd).error());
  return fs::fsync_directory(fd->get());
}

std::vector<Blob> clone_envelope_blobs(std::span<const Blob> blobs) {
  return {blobs.begin(), blobs.end()};
}

}  // namespace tamberlyn::vault

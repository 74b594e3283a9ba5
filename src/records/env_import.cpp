#include "records/env_import.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "common/fs.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unicode.h"
#include "records/ai_switches.h"
#include "records/rules.h"
#include "records/staged_save.h"
#include "vault/manager/manager.h"

namespace tamberlyn::records {

namespace {

using vault::VaultError;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kEnvRecordAuditTarget = "record";

// Byte length of the white space code points at the start of `s`.
std::size_t env_leading_space(std::string_view s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t n = unicode::valid_sequence_length(s.substr(at));
    if (n == 0) break;
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data() + at), i, static_cast<int32_t>(n), c);
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) break;
    at += n;
  }
  return at;
}

std::string_view env_strip_leading(std::string_view s) {
  return s.substr(env_leading_space(s));
}

std::string_view env_trim(std::string_view s) { return unicode::trim_white_space(s); }

bool is_env_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

bool is_valid_env_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEnvNameBytes) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  return std::all_of(name.begin(), name.end(), is_env_name_byte);
}

// The lines of the text: split at line feeds, a carriage return before one dropped with it,
// no empty line after a final line feed.
std::vector<std::string_view> env_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = last ? text.size() : end + 1;
  }
  return lines;
}

void env_append_text(SecretBytes& out, std::string_view s) { out.append(as_bytes(s)); }

// The escapes of a double-quoted value: \n \r \t \" \\; any other backslash pair stays as it
// is, and so does a final backslash.
SecretBytes resolve_double_quoted(std::string_view raw) {
  SecretBytes out;
  out.reserve(raw.size());
  auto& bytes = out.vector();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    const char next = raw[++i];
    switch (next) {
      case 'n': bytes.push_back('\n'); break;
      case 'r': bytes.push_back('\r'); break;
      case 't': bytes.push_back('\t'); break;
      case '"': bytes.push_back('"'); break;
      case '\\': bytes.push_back('\\'); break;
      default:
        bytes.push_back('\\');
        bytes.push_back(static_cast<std::uint8_t>(next));
    }
  }
  return out;
}

// The position of the closing quote in `line`, or npos. Inside double quotes a backslash makes
// the next character ordinary; the state starts afresh on every line.
std::size_t find_closing_quote(std::string_view line, char quote) {
  bool escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (quote == '"' && line[i] == '\\') {
      escaped = true;
      continue;
    }
    if (line[i] == quote) return i;
  }
  return std::string_view::npos;
}

void store_env_entry(ParsedEnvText& out, std::string_view name, SecretBytes value) {
  for (EnvEntry& entry : out.entries) {
    if (entry.name == name) {
      entry.value.clear();
      entry.value = std::move(value);
      ++out.skipped_lines;
      return;
    }
  }
  if (out.entries.empty()) out.entries.reserve(16);
  out.entries.push_back(EnvEntry{std::string(name), std::move(value)});
}

bool env_contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

std::expected<SecretBytes, Refusal> read_env_file(const std::filesystem::path& path) {
  auto opened = fs::open_regular_read(path, fs::Follow::Yes);
  if (!opened) {
    // The open refuses anything but a regular file once it holds it.
    if (opened.error().err == EINVAL) return std::unexpected(kEnvNotRegularText);
    return std::unexpected(kEnvReadFailedText);
  }
  auto st = fs::stat_fd(opened->get());
  if (!st) return std::unexpected(kEnvReadFailedText);
  if (!S_ISREG(st->st_mode) || st->st_size < 0 ||
      static_cast<std::uint64_t>(st->st_size) > kMaxEnvFileBytes) {
    return std::unexpected(kEnvNotRegularText);
  }
  // One byte more than the bound shows a file that grew since it was measured.
  SecretBytes buffer(kMaxEnvFileBytes + 1);
  auto read = fs::read_up_to(opened->get(), buffer.span());
  if (!read) return std::unexpected(kEnvReadFailedText);
  if (*read > kMaxEnvFileBytes) return std::unexpected(kEnvTooLargeText);
  SecretBytes text(std::span<const std::uint8_t>(buffer.data(), *read));
  buffer.clear();
  if (!unicode::is_valid_utf8(text.view())) return std::unexpected(kEnvNotUtf8Text);
  return text;
}

ParsedEnvText parse_env_text(std::string_view text) {
  ParsedEnvText out;
  const std::vector<std::string_view> lines = env_lines(text);
  std::size_t next = 0;
  while (next < lines.size()) {
    std::string_view line = lines[next++];
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    line = env_strip_leading(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = env_strip_leading(line.substr(7));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      ++out.skipped_lines;
      continue;
    }
    const std::string_view name = env_trim(line.substr(0, eq));
    if (!is_valid_env_name(name)) {
      ++out.skipped_lines;
      continue;
    }
    const std::string_view raw = env_strip_leading(line.substr(eq + 1));
    SecretBytes value;
    if (raw.empty()) {
      // the empty value
    } else if (raw.front() != '"' && raw.front() != '\'') {
      std::size_t end = raw.size();
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
          end = i;
          break;
        }
      }
      env_append_text(value, env_trim(raw.substr(0, end)));
    } else {
      const char quote = raw.front();
      SecretBytes content;
      std::string_view rest = raw.substr(1);
      std::optional<std::string_view> after;
      while (true) {
        const std::size_t close = find_closing_quote(rest, quote);
        if (close != std::string_view::npos) {
          env_append_text(content, rest.substr(0, close));
          after = rest.substr(close + 1);
          break;
        }
        env_append_text(content, rest);
        content.vector().push_back('\n');
        if (next == lines.size()) break;
        rest = lines[next++];  // taken as it is
      }
      if (!after) {
        // The quote never closed: the entry and the lines it took count as one.
        ++out.skipped_lines;
        continue;
      }
      value = quote == '"' ? resolve_double_quoted(content.view()) : std::move(content);
      const std::string_view tail = env_trim(*after);
      if (!tail.empty() && tail.front() != '#') ++out.skipped_lines;
    }
    store_env_entry(out, name, std::move(value));
    if (out.entries.size() == kMaxEnvEntries) {
      for (; next < lines.size(); ++next) {
        const std::string_view rest = env_trim(lines[next]);
        if (!rest.empty() && rest.front() != '#') ++out.skipped_lines;
      }
      break;
    }
  }
  return out;
}

bool is_public_env_candidate(std::string_view name, std::string_view value) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 14> kSecretMarkers = {
      "KEY",  "SECRET", "TOKEN", "PASSWORD", "PASSWD",  "PRIVATE", "CREDENTIAL",
      "AUTH", "SIGNING", "SALT", "DSN",      "SESSION", "COOKIE",  "WEBHOOK"};
  for (std::string_view marker : kSecretMarkers) {
    if (env_contains(upper, marker)) return false;
  }
  // A URL with credentials in it.
  if (env_contains(value, "://") && env_contains(value, "@")) return false;
  static constexpr std::array<std::string_view, 6> kPublicPrefixes = {
      "NEXT_PUBLIC_", "PUBLIC_", "VITE_", "REACT_APP_", "EXPO_PUBLIC_", "NUXT_PUBLIC_"};
  for (std::string_view prefix : kPublicPrefixes) {
    if (upper.starts_with(prefix)) return true;
  }
  static constexpr std::array<std::string_view, 12> kPublicNames = {
      "TZ",     "ENV",      "PORT",     "HOST",      "LANG",      "DEBUG",
      "LOCALE", "APP_ENV",  "HOSTNAME", "NODE_ENV",  "LOG_LEVEL", "ENVIRONMENT"};
  if (std::find(kPublicNames.begin(), kPublicNames.end(), upper) != kPublicNames.end()) {
    return true;
  }
  if (upper.ends_with("_PORT") || upper.ends_with("_HOST") || upper.ends_with("_ENV")) return true;
  if (upper.ends_with("_URL") && value.starts_with("http")) return true;
  if (value == "0" || value == "1" || value == "true" || value == "false") return true;
  return value.size() <= 6 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

EnvImportPreview classify_env_entries(std::string_view text, std::string_view group_name) {
  ParsedEnvText parsed = parse_env_text(text);
  EnvImportPreview preview;
  preview.group_name = std::string(group_name);
  preview.skipped_lines = parsed.skipped_lines;
  preview.entries.reserve(parsed.entries.size());
  for (EnvEntry& entry : parsed.entries) {
    preview.entries.push_back(EnvPreviewEntry{
        entry.name, is_public_env_candidate(entry.name, entry.value.view()), entry.value.empty()});
    entry.value.clear();
  }
  return preview;
}

void write_env_preview_json(const EnvImportPreview& preview, SecretString& out) {
  out.append("{\"group_name\":");
  json::append_string_literal(out, preview.group_name);
  out.append(",\"entries\":[");
  for (std::size_t i = 0; i < preview.entries.size(); ++i) {
    const EnvPreviewEntry& entry = preview.entries[i];
    if (i > 0) out.push_back(',');
    out.append("{\"name\":");
    json::append_string_literal(out, entry.name);
    out.append(entry.public_candidate ? ",\"public_candidate\":true" : ",\"public_candidate\":false");
    out.append(entry.empty ? ",\"empty\":true}" : ",\"empty\":false}");
  }
  out.append("],\"skipped_lines\":");
  out.append(std::to_string(preview.skipped_lines));
  out.push_back('}');
}

std::string default_env_group_name(const std::filesystem::path& path) {
  const std::string file = path.filename().string();
  const std::string folder = path.parent_path().filename().string();
  const bool file_utf8 = !file.empty() && unicode::is_valid_utf8(file);
  if (file_utf8 && !folder.empty() && unicode::is_valid_utf8(folder)) return folder + " " + file;
  if (file_utf8) return file;
  return ".env";
}

std::expected<Uuid, VaultError> apply_env_import(vault::VaultManager& manager,
                                                 std::string_view text,
                                                 std::string_view group_name,
                                                 const std::optional<Uuid>& folder,
                                                 std::span<const std::string_view> public_names) {
  if (text.size() > kMaxEnvFileBytes) {
    return std::unexpected(VaultError::invalid_input(kEnvTooLargeText));
  }
  ParsedEnvText parsed = parse_env_text(text);
  if (parsed.entries.empty()) {
    return std::unexpected(VaultError::invalid_input(kEnvNoVariablesMessage));
  }
  struct Shared {
    Uuid handle;
    Uuid revision;
  };
  std::vector<Shared> shared;
  std::vector<vault::SecretField> fields;
  fields.reserve(parsed.entries.size());
  for (EnvEntry& entry : parsed.entries) {
    fields.push_back(new_secret_field(entry.name, entry.value.span(), *manager.wall_clock));
    entry.value.clear();
    if (std::find(public_names.begin(), public_names.end(), entry.name) != public_names.end()) {
      shared.push_back({fields.back().handle, fields.back().revision});
    }
  }

  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  const bool ai_enabled = working.document.settings.new_fields_ai_enabled;
  for (vault::SecretField& field : fields) field.ai_enabled = ai_enabled;

  std::expected<Uuid, VaultError> id = create_named_record(
      working.document, std::string(group_name), std::move(fields), folder, *manager.wall_clock);
  for (std::size_t i = 0; id && i < shared.size(); ++i) {
    auto switched = apply_field_value_share(working.document, shared[i].handle, true,
                                            shared[i].revision, *manager.wall_clock);
    if (!switched) id = std::unexpected(std::move(switched).error());
  }
  if (!id) {
    vault::release_vault_session(working);
    return std::unexpected(audit_refusal(manager, kEnvRecordAuditTarget, std::move(id).error()));
  }
  TMBL_TRY_VOID(save_checked(manager, std::move(working)));
  return *id;
}

}  // namespace tamberlyn::records

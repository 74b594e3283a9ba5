#include "vault/model/decode.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/json.h"
#include "common/result.h"
#include "common/uuid.h"
#include "vault/model/body_reader.h"

namespace tamberlyn::vault {

static_assert(std::is_same_v<json::Value, json::Object::mapped_type>);

namespace {

using json::Array;
using json::Object;
using json::Value;
using Step = std::expected<void, VaultError>;

std::unexpected<VaultError> invalid_format() {
  return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
}

// Member access on a value known to be an object.
Value* find_member(Value& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

const Value* find_member(const Value& object, std::string_view key) {
  const auto& members = object.get_ref<const Object&>();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

// The member of an object, or null when `parent` is no object or lacks it.
Value* member_of(Value* parent, std::string_view key) {
  if (parent == nullptr || !parent->is_object()) return nullptr;
  return find_member(*parent, key);
}

const Value* member_of(const Value* parent, std::string_view key) {
  if (parent == nullptr || !parent->is_object()) return nullptr;
  return find_member(*parent, key);
}

std::optional<Value> take_member(Value& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  auto it = members.find(key);
  if (it == members.end()) return std::nullopt;
  Value taken = std::move(it->second);
  members.erase(it);
  return taken;
}

void remove_member(Value& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  auto it = members.find(key);
  if (it != members.end()) members.erase(it);
}

void set_member(Value& object, std::string_view key, Value value) {
  object.get_ref<Object&>().insert_or_assign(SecretString(key), std::move(value));
}

bool is_string_equal_to(const Value* v, std::string_view text) {
  return v != nullptr && v->is_string() &&
         std::string_view(v->get_ref<const SecretString&>()) == text;
}

// Structural equality in which numbers are equal only within the same number kind; the
// library's own operator== would take 1 and 1.0 (or 1 and -1 as unsigned) for equal.
bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return true;
    case Value::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Value::value_t::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Value::value_t::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Value::value_t::number_float:
      return a.get<double>() == b.get<double>();
    case Value::value_t::string:
      return a.get_ref<const SecretString&>() == b.get_ref<const SecretString&>();
    case Value::value_t::array: {
      const auto& x = a.get_ref<const Array&>();
      const auto& y = b.get_ref<const Array&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_value(x[i], y[i])) return false;
      }
      return true;
    }
    case Value::value_t::object: {
      const auto& x = a.get_ref<const Object&>();
      const auto& y = b.get_ref<const Object&>();
      if (x.size() != y.size()) return false;
      // Both maps are ordered by key, so equal objects line up member by member.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !same_value(i->second, j->second)) return false;
      }
      return true;
    }
    case Value::value_t::binary:
      return a.get_binary() == b.get_binary();
  }
  return false;
}

std::size_t mix(std::size_t seed, std::size_t v) {
  return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash consistent with same_value.
std::size_t value_hash(const Value& v) {
  std::size_t h = static_cast<std::size_t>(v.type()) * 0x100000001b3ULL;
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary:
      return h;
    case Value::value_t::boolean:
      return mix(h, v.get<bool>() ? 1 : 0);
    case Value::value_t::number_unsigned:
      return mix(h, std::hash<std::uint64_t>{}(v.get<std::uint64_t>()));
    case Value::value_t::number_integer:
      return mix(h, std::hash<std::int64_t>{}(v.get<std::int64_t>()));
    case Value::value_t::number_float: {
      double d = v.get<double>();
      if (d == 0.0) d = 0.0;  // -0.0 equals 0.0
      return mix(h, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d)));
    }
    case Value::value_t::string:
      return mix(h, std::hash<std::string_view>{}(v.get_ref<const SecretString&>()));
    case Value::value_t::array:
      for (const auto& e : v.get_ref<const Array&>()) h = mix(h, value_hash(e));
      return h;
    case Value::value_t::object:
      for (const auto& [k, e] : v.get_ref<const Object&>()) {
        h = mix(h, std::hash<std::string_view>{}(k));
        h = mix(h, value_hash(e));
      }
      return h;
  }
  return h;
}

bool same_optional_member(const Value* a, const Value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return same_value(*a, *b);
}

// Approvals moved out of old connections are kept once per (field_id, scope).
class ApprovalDeduplicator {
 public:
  explicit ApprovalDeduplicator(const Array& list) : list_(list) {}

  // Index of the element at `index` of the list.
  void add(std::size_t index) { by_hash_.emplace(key_hash(list_[index]), index); }

  bool contains_equal(const Value& grant) const {
    const Value* field_id = member_of(&grant, "field_id");
    const Value* scope = member_of(&grant, "scope");
    auto [first, last] = by_hash_.equal_range(key_hash(grant));
    for (auto it = first; it != last; ++it) {
      const Value& other = list_[it->second];
      if (same_optional_member(field_id, member_of(&other, "field_id")) &&
          same_optional_member(scope, member_of(&other, "scope"))) {
        return true;
      }
    }
    return false;
  }

 private:
  static std::size_t key_hash(const Value& element) {
    const Value* field_id = member_of(&element, "field_id");
    const Value* scope = member_of(&element, "scope");
    std::size_t h = field_id == nullptr ? 17 : mix(1, value_hash(*field_id));
    return mix(h, scope == nullptr ? 17 : mix(2, value_hash(*scope)));
  }

  const Array& list_;
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;
};

// Versions 1 to 4: fields lose their policy and module keys and become text fields; old
// attachments become image fields after the record's fields.
Step upgrade_records_from_v4(Value& body) {
  Value* records = find_member(body, "records");
  if (records == nullptr || !records->is_array()) return invalid_format();
  for (Value& record : records->get_ref<Array&>()) {
    if (!record.is_object()) return invalid_format();
    remove_member(record, "module_key");

    Array fields;
    if (auto old_fields = take_member(record, "fields")) {
      if (!old_fields->is_array()) return invalid_format();
      fields = std::move(old_fields->get_ref<Array&>());
    }
    for (Value& field : fields) {
      if (!field.is_object()) return invalid_format();
      if (auto policy = take_member(field, "policy"); policy && policy->is_string()) {
        const std::string_view p = policy->get_ref<const SecretString&>();
        if (p != "human-only" && p != "action-only") return invalid_format();
      }
      for (std::string_view key :
           {"semantic_key", "block_kind", "public_semantic", "module_field_key"}) {
        remove_member(field, key);
      }
      set_member(field, "kind", Value("text"));
      if (find_member(field, "description") == nullptr) set_member(field, "description", Value(""));
      set_member(field, "ai_enabled", Value(false));
    }

    if (auto attachments = take_member(record, "attachments")) {
      if (!attachments->is_array()) return invalid_format();
      auto& list = attachments->get_ref<Array&>();
      fields.reserve(fields.size() + list.size());
      for (Value& attachment : list) {
        if (!attachment.is_object()) return invalid_format();
        auto bytes = take_member(attachment, "bytes");
        if (!bytes) return invalid_format();
        remove_member(attachment, "semantic_key");
        set_member(attachment, "value", std::move(*bytes));
        set_member(attachment, "kind", Value("image"));
        set_member(attachment, "description", Value(""));
        set_member(attachment, "ai_enabled", Value(false));
        fields.push_back(std::move(attachment));
      }
    }
    set_member(record, "fields", Value(std::move(fields)));
  }
  return {};
}

// Versions up to 9 kept grants inside each connection; they move to the approvals list, once
// per field and scope.
Step move_connection_grants(Value& body) {
  Value* ai = find_member(body, "ai");
  if (ai == nullptr || !ai->is_object()) return {};

  Array list;
  if (auto approvals = take_member(*ai, "approvals"); approvals && approvals->is_array()) {
    list = std::move(approvals->get_ref<Array&>());
  }
  ApprovalDeduplicator seen(list);
  for (std::size_t i = 0; i < list.size(); ++i) seen.add(i);

  Value* connections = find_member(*ai, "connections");
  if (connections != nullptr && connections->is_array()) {
    for (Value& connection : connections->get_ref<Array&>()) {
      if (!connection.is_object()) return invalid_format();
      auto grants = take_member(connection, "grants");
      if (!grants) continue;
      if (!grants->is_array()) return invalid_format();
      for (Value& grant : grants->get_ref<Array&>()) {
        const Value* operation = member_of(member_of(&grant, "scope"), "operation");
        if (operation == nullptr || !operation->is_string()) continue;
        const std::string_view op = operation->get_ref<const SecretString&>();
        if (op.empty() || op == "tool_injection") continue;
        remove_member(grant, "log_to_ai");
        if (seen.contains_equal(grant)) continue;
        list.push_back(std::move(grant));
        seen.add(list.size() - 1);
      }
    }
  }
  set_member(*ai, "approvals", Value(std::move(list)));
  return {};
}

// Sets `key` to `value` in every element of the array `*array`; a non-object element is a
// structural fault.
Step set_in_every_element(Value& array, std::string_view key, const Value& value) {
  for (Value& element : array.get_ref<Array&>()) {
    if (!element.is_object()) return invalid_format();
    set_member(element, key, value);
  }
  return {};
}

// Every version: approvals of operations this version does not know are dropped, and a
// consumed one-shot send that lost its MAC counts as revoked.
void normalise_approvals(Value& body) {
  Value* approvals = member_of(member_of(&body, "ai"), "approvals");
  if (approvals == nullptr || !approvals->is_array()) return;
  auto& list = approvals->get_ref<Array&>();
  std::erase_if(list, [](const Value& approval) {
    const Value* operation = member_of(member_of(&approval, "scope"), "operation");
    return !(is_string_equal_to(operation, "send") || is_string_equal_to(operation, "run"));
  });
  for (Value& approval : list) {
    const Value* operation = member_of(find_member(approval, "scope"), "operation");
    const Value* consumed = find_member(approval, "consumed");
    const Value* mac = find_member(approval, "one_shot_args_mac");
    if (is_string_equal_to(operation, "send") && consumed != nullptr && consumed->is_boolean() &&
        consumed->get<bool>() && (mac == nullptr || mac->is_null())) {
      set_member(approval, "revoked", Value(true));
    }
  }
}

// Versions up to 6 had no sharing of values with AI connections.
Step clear_value_sharing(Value& body) {
  Value* records = find_member(body, "records");
  if (records == nullptr || !records->is_array()) return invalid_format();
  const Value no(false);
  for (Value& record : records->get_ref<Array&>()) {
    if (!record.is_object()) return invalid_format();
    Value* fields = find_member(record, "fields");
    if (fields == nullptr || !fields->is_array()) return invalid_format();
    TMBL_TRY_VOID(set_in_every_element(*fields, "ai_value_shared", no));
  }
  return {};
}

std::expected<std::uint32_t, VaultError> upgrade_value(Value& body) {
  if (!body.is_object()) return invalid_format();
  const Value* stored = find_member(body, "format_version");
  if (stored == nullptr || !stored->is_number_unsigned()) return invalid_format();
  const std::uint64_t version = stored->get<std::uint64_t>();
  if (version < 1 || version > kVaultDocumentFormatVersion) return invalid_format();
  const auto v = static_cast<std::uint32_t>(version);

  if (v <= 4) TMBL_TRY_VOID(upgrade_records_from_v4(body));
  if (v < kVaultDocumentFormatVersion) {
    set_member(body, "format_version", Value(std::uint64_t{kVaultDocumentFormatVersion}));
  }
  if (v <= 5) {
    Value ai = Value::object();
    set_member(ai, "connections", Value::array());
    set_member(body, "ai", std::move(ai));
  }
  if (v <= 9) TMBL_TRY_VOID(move_connection_grants(body));
  if (v <= 12) {
    Value* connections = member_of(member_of(&body, "ai"), "connections");
    if (connections != nullptr && connections->is_array()) {
      TMBL_TRY_VOID(set_in_every_element(*connections, "approval", Value("approved")));
    }
  }
  if (v <= 13) {
    Value* attempts = member_of(member_of(&body, "ai"), "attempts");
    if (attempts != nullptr && attempts->is_array()) {
      TMBL_TRY_VOID(set_in_every_element(*attempts, "field_revisions", Value::array()));
    }
  }
  normalise_approvals(body);
  if (v <= 6) TMBL_TRY_VOID(clear_value_sharing(body));
  return v;
}

// Bodies of version 7 and below numbered no fields: slots follow the order of the handles.
void number_management_slots(VaultDocument& document) {
  std::vector<Uuid> handles;
  for (const auto& record : document.records) {
    for (const auto& field : record.fields) handles.push_back(field.handle);
  }
  std::sort(handles.begin(), handles.end());
  std::unordered_map<Uuid, std::uint64_t> slot_of;
  slot_of.reserve(handles.size());
  // A repeated handle ends with its higher position (validation refuses it later anyway).
  for (std::size_t i = 0; i < handles.size(); ++i) slot_of[handles[i]] = i + 1;
  for (auto& record : document.records) {
    for (auto& field : record.fields) field.management_slot = slot_of[field.handle];
  }
}

}  // namespace

std::expected<json::Value, json::ParseError> parse_json_value(std::span<const std::uint8_t> bytes) {
  // Field values are the bulk of a body; reading each as one byte string keeps the parsed value
  // small.
  return json::parse(bytes, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast,
                                               .max_depth = 127,
                                               .byte_array_member = "value",
                                               .number_text = json::NumberText::Keep});
}

std::expected<std::uint32_t, VaultError> upgrade_vault_body_value(json::Value& body) {
  try {
    return upgrade_value(body);
  } catch (const std::exception&) {
    // Type checks precede every access; a throw here would be a fault of ours, not a success.
    return invalid_format();
  }
}

std::expected<DecodedVaultBody, VaultError> decode_vault_body(std::span<const std::uint8_t> body) {
  if (auto current = read_current_vault_body(body)) return std::move(*current);
  return decode_vault_body_generic(body);
}

std::expected<DecodedVaultBody, VaultError> decode_vault_body_generic(
    std::span<const std::uint8_t> body) {
  auto parsed = parse_json_value(body);
  if (!parsed) return std::unexpected(VaultError(VaultErrorKind::AuthenticationFailed));
  Value value = std::move(*parsed);

  const std::uint32_t stored = TMBL_TRY(upgrade_vault_body_value(value));
  auto document = read_vault_document(value);
  json::dispose(value);
  if (!document) return invalid_format();

  const bool upgraded = stored < kVaultDocumentFormatVersion;
  document->upgraded = upgraded;
  document->stored_version = stored;
  if (stored <= 7) number_management_slots(*document);
  return DecodedVaultBody{
      .document = std::move(*document), .upgraded = upgraded, .stored_version = stored};
}

}  // namespace tamberlyn::vault

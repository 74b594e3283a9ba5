// Pure helpers of the record editors: limits, image checks, what each save sends, the
// password generator and what a drop asks for. No DOM here, so node can test it.

export const NAME_MAX = 200;
export const DESCRIPTION_MAX = 500;
export const VALUE_MAX = 65_536;
export const IMAGE_MAX_BYTES = 10_485_760;
export const MEDIA_MAX_BYTES = 26_214_400;
export const ENV_MAX_BYTES = 1_048_576;
export const ICON_SIZE = 128;

export const TEXT_KINDS = Object.freeze(["text", "password", "api_key", "number", "date"]);

const IMAGE_TYPES = new Set([
  "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "image/x-icon", "image/tiff",
  "image/x-targa", "image/x-portable-anymap", "image/x-qoi", "image/vnd.radiance",
]);
const IMAGE_EXTENSIONS = {
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  bmp: "image/bmp", ico: "image/x-icon", tif: "image/tiff", tiff: "image/tiff", tga: "image/x-targa",
  pnm: "image/x-portable-anymap", pbm: "image/x-portable-anymap", pgm: "image/x-portable-anymap",
  ppm: "image/x-portable-anymap", pam: "image/x-portable-anymap", qoi: "image/x-qoi", hdr: "image/vnd.radiance",
};
// Browsers name a few of these types their own way.
const IMAGE_TYPE_ALIASES = { "image/vnd.microsoft.icon": "image/x-icon", "image/x-portable-pixmap": "image/x-portable-anymap" };
const MEDIA_EXTENSIONS = {
  mp3: "audio/mpeg", wav: "audio/wav", ogg: "audio/ogg", m4a: "audio/mp4", flac: "audio/flac",
  mp4: "video/mp4", webm: "video/webm", mov: "video/quicktime",
};

function extensionOf(name) {
  const match = /\.([A-Za-z0-9]+)$/.exec(String(name ?? ""));
  return match ? match[1].toLowerCase() : "";
}

// The media type the page sends for a picked image: by its MIME type, else by its extension;
// null when it is not a supported image.
export function imageMediaType(file) {
  const given = IMAGE_TYPE_ALIASES[file?.type] ?? file?.type;
  if (typeof given === "string" && IMAGE_TYPES.has(given)) return given;
  if (given && given.startsWith("image/") && !IMAGE_EXTENSIONS[extensionOf(file.name)]) return null;
  return IMAGE_EXTENSIONS[extensionOf(file?.name)] ?? null;
}

// An audio or video file's media type, or null.
export function mediaFileType(file) {
  const given = file?.type;
  if (typeof given === "string" && (given.startsWith("audio/") || given.startsWith("video/"))) return given;
  return MEDIA_EXTENSIONS[extensionOf(file?.name)] ?? null;
}

// What a picked file becomes: {kind: "image" | "file", mediaType} or {error} with the sentence
// to show. Checked in the page before any command.
export function checkPickedFile(file, { allowMedia = false } = {}) {
  const image = imageMediaType(file);
  if (image) {
    if (file.size > IMAGE_MAX_BYTES) return { error: "이미지 크기는 10MiB 이하여야 합니다." };
    return { kind: "image", mediaType: image };
  }
  const media = allowMedia ? mediaFileType(file) : null;
  if (media) {
    if (file.size > MEDIA_MAX_BYTES) return { error: "파일 크기는 25MiB 이하여야 합니다" };
    return { kind: "file", mediaType: media };
  }
  return { error: "지원하지 않는 이미지 형식입니다" };
}

// Standard base64 with padding.
export function bytesToBase64(bytes) {
  let out = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    out += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(out);
}

// The label an image gets: the typed one, or the file name when empty.
export function imageLabel(typed, file) {
  const label = String(typed ?? "").trim();
  return label !== "" ? label : String(file?.name ?? "");
}

// The source square of a centre crop.
export function centreSquare(width, height) {
  const side = Math.min(width, height);
  return { sx: Math.floor((width - side) / 2), sy: Math.floor((height - side) / 2), side };
}

// One stored text field as the update sends it: everything as it is, the value kept (null).
export function keptFieldInput(field) {
  return {
    handle: field.handle,
    label: field.label,
    description: field.description ?? "",
    value: null,
    inputKind: TEXT_KINDS.includes(field.input_kind) ? field.input_kind : "text",
    aiEnabled: field.ai_enabled === true,
  };
}

// The `fields` of an update_record: every text field of the record as stored, with `edited`
// (a FieldInput with a handle, or with handle null for a new field) in place of its own or at
// the end. Image and file fields are not named: the command keeps them.
export function recordUpdateFields(record, edited) {
  const fields = [];
  let placed = false;
  for (const field of record.fields ?? []) {
    if (field.kind !== "text") continue;
    if (edited && edited.handle === field.handle) {
      fields.push(edited);
      placed = true;
    } else {
      fields.push(keptFieldInput(field));
    }
  }
  if (edited && !placed) fields.push({ ...edited, handle: null });
  return fields;
}

// The `fields` of a group save from its editor rows ({handle, label, description, value,
// inputKind, aiEnabled}; value null when untouched). A new group sends no handles and "" for an
// untouched value.
export function groupFieldInputs(rows, { isNew }) {
  return rows.map((row) => {
    const input = {
      label: row.label,
      description: row.description ?? "",
      value: row.value ?? (isNew || !row.handle ? "" : null),
      inputKind: TEXT_KINDS.includes(row.inputKind) ? row.inputKind : "text",
      aiEnabled: row.aiEnabled === true,
    };
    return isNew ? input : { handle: row.handle ?? null, ...input };
  });
}

// After a group save: which stored fields need their "비밀 아님" switch turned, as
// [{handle, enabled, revision}]. Text rows are matched by handle, else by position among the
// text fields; new images by position from the end of the record's image fields.
export function shareChanges(textRows, imageRows, savedRecord) {
  const changes = [];
  const savedText = (savedRecord?.fields ?? []).filter((f) => f.kind === "text");
  const savedImages = (savedRecord?.fields ?? []).filter((f) => f.kind === "image");
  textRows.forEach((row, i) => {
    const field = (row.handle && savedText.find((f) => f.handle === row.handle)) || savedText[i];
    if (field && (field.ai_value_shared === true) !== (row.shared === true)) {
      changes.push({ handle: field.handle, enabled: row.shared === true, revision: field.revision });
    }
  });
  imageRows.forEach((row, i) => {
    const field = savedImages[savedImages.length - imageRows.length + i];
    if (field && (field.ai_value_shared === true) !== (row.shared === true)) {
      changes.push({ handle: field.handle, enabled: row.shared === true, revision: field.revision });
    }
  });
  return changes;
}

// --- The password generator.
export const PASSWORD_CLASSES = Object.freeze([
  "ABCDEFGHJKLMNPQRSTUVWXYZ",
  "abcdefghijkmnopqrstuvwxyz",
  "23456789",
  "!@#$%^&*()-_=+[]{}:;,.?~",
]);
export const PASSWORD_POOL = PASSWORD_CLASSES.join("");
export const PASSWORD_LENGTH = 24;

// `random(n)` fills and returns a Uint8Array of n bytes (default: the platform's source).
const cryptoBytes = (n) => crypto.getRandomValues(new Uint8Array(n));

function drawFrom(set, random) {
  const n = set.length;
  const limit = 256 - (256 % n);
  for (;;) {
    const byte = random(1)[0];
    if (byte < limit) return set[byte % n];
  }
}

export function generatePassword(random = cryptoBytes) {
  const chars = PASSWORD_CLASSES.map((set) => drawFrom(set, random));
  while (chars.length < PASSWORD_LENGTH) chars.push(drawFrom(PASSWORD_POOL, random));
  for (let i = PASSWORD_LENGTH - 1; i >= 1; i -= 1) {
    const b = random(4);
    const r = ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]) >>> 0;
    const j = r % (i + 1);
    [chars[i], chars[j]] = [chars[j], chars[i]];
  }
  return chars.join("");
}

// --- Drag and drop.
// A drag: {type: "record" | "field", id (record id or field handle), recordId (the field's
// record)}. A target: {kind: "gap", before (record id or null), folderId} | {kind: "card",
// recordId} | {kind: "row", recordId, before (handle or null)}. `records` as listed.
// The answer: null (nothing to send) or {ask, steps}: `ask` is null, "merge" or "name";
// `steps` are [command, args] with "$new" standing for the id the previous step answered.
export function planDrop(drag, target, records) {
  if (!drag || !target) return null;
  const byId = new Map(records.map((r) => [r.id, r]));
  if (drag.type === "record") {
    const source = byId.get(drag.id);
    if (!source) return null;
    if (target.kind === "gap") {
      if (target.before === drag.id) return null;
      return { ask: null, steps: [["move_record_before", { recordId: drag.id, before: target.before ?? null }]] };
    }
    const into = byId.get(target.recordId);
    if (!into || into.id === source.id) return null;
    if (!source.standalone && !into.standalone) {
      return { ask: "merge", source, target: into, steps: [["merge_records", { source: source.id, target: into.id }]] };
    }
    if (source.standalone && into.standalone) {
      return {
        ask: "name",
        steps: [["create_group_from", { label: "$name", folderId: into.folder_id ?? null, sources: [into.id, source.id] }]],
      };
    }
    // A standalone item and a group: the item's only field joins the group.
    const [item, group] = source.standalone ? [source, into] : [into, source];
    const field = item.fields?.[0];
    if (!field) return null;
    return { ask: null, steps: [["move_field", { handle: field.handle, targetRecordId: group.id, before: null }]] };
  }
  if (drag.type === "field") {
    const from = byId.get(drag.recordId);
    if (!from) return null;
    if (target.kind === "row") {
      if (target.before === drag.id) return null;
      const into = byId.get(target.recordId);
      if (!into || into.standalone) return null;
      // Dropped just after itself: the order stays.
      if (into.id === from.id) {
        const handles = into.fields.map((f) => f.handle);
        if (handles[handles.indexOf(drag.id) + 1] === (target.before ?? undefined)) return null;
      }
      return { ask: null, steps: [["move_field", { handle: drag.id, targetRecordId: into.id, before: target.before ?? null }]] };
    }
    if (target.kind === "card") {
      const into = byId.get(target.recordId);
      if (!into || into.id === from.id) return null;
      if (into.standalone) {
        if (from.standalone) {
          return { ask: "name", steps: [["create_group_from", { label: "$name", folderId: into.folder_id ?? null, sources: [into.id, from.id] }]] };
        }
        return {
          ask: "name",
          steps: [
            ["detach_field_to_folder", { handle: drag.id, folderId: into.folder_id ?? null }],
            ["create_group_from", { label: "$name", folderId: into.folder_id ?? null, sources: [into.id, "$new"] }],
          ],
        };
      }
      return { ask: null, steps: [["move_field", { handle: drag.id, targetRecordId: into.id, before: null }]] };
    }
    if (target.kind === "gap") {
      if (from.standalone) {
        if (target.before === from.id) return null;
        return { ask: null, steps: [["move_record_before", { recordId: from.id, before: target.before ?? null }]] };
      }
      return {
        ask: null,
        steps: [
          ["detach_field_to_folder", { handle: drag.id, folderId: target.folderId ?? null }],
          ["move_record_before", { recordId: "$new", before: target.before ?? null }],
        ],
      };
    }
  }
  return null;
}

// Fills the "$new" and "$name" stand-ins of one step.
export function resolveStep([cmd, args], { created, name }) {
  const fill = (v) => (v === "$new" ? created : v === "$name" ? name : v);
  const out = {};
  for (const [key, value] of Object.entries(args)) out[key] = Array.isArray(value) ? value.map(fill) : fill(value);
  return [cmd, out];
}

// Drags start only in a folder view with the default order.
export function dragAllowed(folderId, sort) {
  return folderId != null && (sort ?? "default") === "default";
}

// How far to scroll while dragging at `y` in a box from `top` to `bottom`: 14 px near an edge.
export function autoScrollStep(y, top, bottom, edge = 56, step = 14) {
  if (y < top + edge) return -step;
  if (y > bottom - edge) return step;
  return 0;
}

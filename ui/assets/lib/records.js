// Pure helpers for the records view: labels, ordering, paging and search results.

export const MASK = "••••••••";
export const PAGE_SIZE = 12;

export const SORTS = Object.freeze([
  ["default", "기본"],
  ["newest", "최신순"],
  ["oldest", "과거순"],
  ["most", "자주 쓰는 순"],
  ["least", "덜 쓰는 순"],
  ["name", "이름순"],
  ["name_desc", "역이름순"],
]);
const SORT_KEYS = new Set(SORTS.map(([key]) => key));

export function sortKey(value) {
  return SORT_KEYS.has(value) ? value : "default";
}

// A vault starts with one folder, stored under this name; while the user keeps it, the page
// shows it in its own language.
export const DEFAULT_FOLDER_NAME = "나의 폴더";

export function folderName(name, t) {
  return name === DEFAULT_FOLDER_NAME ? t(DEFAULT_FOLDER_NAME) : name;
}

const INPUT_KIND_LABELS = { password: "비밀번호", api_key: "API 키", number: "숫자", date: "날짜" };

// The page shows api_key as text when it decides how to present a value.
export function shownInputKind(kind) {
  return kind === "api_key" ? "text" : kind;
}

export function inputKindLabel(kind) {
  return INPUT_KIND_LABELS[kind] ?? "텍스트";
}

const IMAGE_FORMATS = {
  "image/png": "PNG",
  "image/jpeg": "JPEG",
  "image/gif": "GIF",
  "image/webp": "WebP",
  "image/bmp": "BMP",
  "image/x-icon": "ICO",
  "image/tiff": "TIFF",
  "image/x-targa": "TGA",
  "image/x-portable-anymap": "PNM",
  "image/x-qoi": "QOI",
  "image/vnd.radiance": "HDR",
};

// A format name, or null when the page shows the generic "이미지".
export function imageFormat(mediaType) {
  return (typeof mediaType === "string" && Object.hasOwn(IMAGE_FORMATS, mediaType))
    ? IMAGE_FORMATS[mediaType]
    : null;
}

export function isMediaFile(field) {
  return field.kind === "file";
}

export function isVideo(field) {
  return typeof field.media_type === "string" && field.media_type.startsWith("video/");
}

const SAVE_EXTENSIONS = {
  "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp",
  "image/bmp": "bmp", "image/x-icon": "ico", "image/tiff": "tiff", "image/x-targa": "tga",
  "image/x-portable-anymap": "pnm", "image/x-qoi": "qoi", "image/vnd.radiance": "hdr",
};

export function imageSaveName(mediaType) {
  return "image." + (SAVE_EXTENSIONS[mediaType] ?? "png");
}

export function fileSaveName(label) {
  return typeof label === "string" && label.includes(".") ? label : "file";
}

// The first character of a trimmed name in upper case, or a bullet.
export function initial(name) {
  const first = [...String(name ?? "").trim()][0];
  return first ? first.toUpperCase() : "•";
}

function newest(record) {
  let best = 0;
  for (const f of record.fields ?? []) best = Math.max(best, Number(f.updated_at_ms) || 0);
  return best;
}

function uses(record) {
  let sum = 0;
  for (const f of record.fields ?? []) sum += Number(f.access_count) || 0;
  return sum;
}

// Records grouped by the position of their folder (unknown or no folder last), then by the
// chosen sort; ties keep the listed order.
export function orderRecords(records, folders, sort, collator) {
  const position = new Map(folders.map((f, i) => [f.id, i]));
  const last = folders.length;
  const key = sortKey(sort);
  const compare = {
    default: () => 0,
    newest: (a, b) => newest(b.r) - newest(a.r),
    oldest: (a, b) => newest(a.r) - newest(b.r),
    most: (a, b) => uses(b.r) - uses(a.r),
    least: (a, b) => uses(a.r) - uses(b.r),
    name: (a, b) => collator.compare(a.r.label, b.r.label),
    name_desc: (a, b) => collator.compare(b.r.label, a.r.label),
  }[key];
  return records
    .map((r, i) => ({ r, i, p: position.has(r.folder_id) ? position.get(r.folder_id) : last }))
    .sort((a, b) => a.p - b.p || compare(a, b) || a.i - b.i)
    .map((x) => x.r);
}

export function recordsInView(records, folderId) {
  return folderId == null ? records : records.filter((r) => r.folder_id === folderId);
}

export function nameCollator(tag) {
  return new Intl.Collator(tag, { numeric: true, sensitivity: "base" });
}

// How many of `total` items to show when `shown` are visible and "더 보기" adds a page.
export function nextPage(shown, total, size = PAGE_SIZE) {
  return Math.min(total, shown + size);
}

export function folderCounts(records, folderId) {
  const inFolder = records.filter((r) => r.folder_id === folderId);
  return {
    records: inFolder.length,
    fields: inFolder.reduce((n, r) => n + (r.fields?.length ?? 0), 0),
  };
}

// The index a dragged folder gets in the new order, or null when it did not move.
export function folderMovePosition(ids, movedId, beforeId) {
  const from = ids.indexOf(movedId);
  if (from < 0 || movedId === beforeId) return null;
  const rest = ids.filter((id) => id !== movedId);
  let to = beforeId == null ? rest.length : rest.indexOf(beforeId);
  if (to < 0) return null;
  return to === from ? null : to;
}

// The first `limit` hits whose field still belongs to its record, grouped by record in order
// of first appearance.
export function visibleHits(hits, records, limit) {
  const byId = new Map(records.map((r) => [r.id, r]));
  const groups = [];
  const groupOf = new Map();
  let taken = 0;
  for (const hit of hits) {
    if (taken >= limit) break;
    const record = byId.get(hit.record_id);
    const field = record?.fields?.find((f) => f.handle === hit.field_id);
    if (!field) continue;
    taken += 1;
    let group = groupOf.get(record.id);
    if (!group) {
      group = { record, rows: [] };
      groupOf.set(record.id, group);
      groups.push(group);
    }
    group.rows.push({ field, valueMatch: hit.value_match === true });
  }
  return groups;
}

export function hitsSignature(groups) {
  return JSON.stringify(groups.map((g) => [g.record.id, g.rows.map((r) => [r.field.handle, r.field.revision, r.valueMatch])]));
}

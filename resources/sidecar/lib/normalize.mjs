// The summary of a raw extraction result that the import dialog maps onto tokens.
const RADIUS_TEXT = /^\d+(\.\d+)?(px|rem|em|%|ch|vw|vh)?$/;

function finite(value, otherwise) {
  return typeof value === 'number' && Number.isFinite(value) ? value : otherwise;
}

function text(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function list(value) {
  return Array.isArray(value) ? value : [];
}

// The interface's summary of a raw result, by the same rules: colours, type families and sizes, spacing
// and radii as counted values. Total on any input.
export function normalizeExtraction(raw) {
  const root = raw !== null && typeof raw === 'object' ? raw : {};
  const colors = [];
  for (const entry of list(root.colors?.palette)) {
    if (entry === null || typeof entry !== 'object') continue;
    const value = text(entry.normalized) ?? text(entry.color);
    if (value === null) continue;
    colors.push({ value, usageCount: finite(entry.count, 0), sourceGroup: 'colors.palette' });
  }
  const families = new Map();
  const sizes = new Map();
  for (const entry of list(root.typography?.styles)) {
    if (entry === null || typeof entry !== 'object') continue;
    const count = finite(entry.count, 1);
    const family = text(entry.family);
    const size = text(entry.size);
    if (family !== null) families.set(family, (families.get(family) ?? 0) + count);
    if (size !== null) sizes.set(size, (sizes.get(size) ?? 0) + count);
  }
  const ranked = (totals) =>
    [...totals.entries()]
      .map(([value, usageCount], order) => ({ value, usageCount, order }))
      .sort((a, b) => b.usageCount - a.usageCount || a.order - b.order)
      .map(({ value, usageCount }) => ({ value, usageCount, sourceGroup: 'typography.styles' }));
  const spacing = [];
  for (const entry of list(root.spacing?.commonValues)) {
    if (entry === null || typeof entry !== 'object') continue;
    const value = text(entry.display) ?? (entry.px !== undefined && entry.px !== null ? String(entry.px) : '');
    if (value === '') continue;
    spacing.push({ value, usageCount: finite(entry.count, 0), sourceGroup: 'spacing.commonValues' });
  }
  const radii = [];
  for (const entry of list(root.borderRadius?.values)) {
    if (entry === null || typeof entry !== 'object') continue;
    const v = entry.value;
    const keep =
      (typeof v === 'number' && Number.isFinite(v) && v >= 0) || (typeof v === 'string' && RADIUS_TEXT.test(v));
    if (!keep) continue;
    radii.push({ value: String(v), usageCount: finite(entry.count, 0), sourceGroup: 'borderRadius.values' });
  }
  return { colors, typography: { families: ranked(families), sizes: ranked(sizes) }, spacing, radii };
}

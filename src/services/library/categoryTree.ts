// The category tree over the index's answer, and the narrowing it applies inside the panel. The tree counts
// every hit, not only the visible ones, so a chosen category still shows its neighbours' counts.

export interface CategoryChild {
  name: string;
  count: number;
}

export interface CategoryNode {
  name: string;
  count: number;
  children: CategoryChild[];
}

export interface CategorySelection {
  category: string | null;
  subcategory: string | null;
}

interface Categorised {
  category: string;
  subcategory: string;
}

const collator = new Intl.Collator();
const byCountThenName = (a: { name: string; count: number }, b: { name: string; count: number }) =>
  b.count - a.count || collator.compare(a.name, b.name);

export function buildTree(hits: readonly Categorised[]): CategoryNode[] {
  const groups = new Map<string, { count: number; children: Map<string, number> }>();
  for (const hit of hits) {
    let group = groups.get(hit.category);
    if (group === undefined) groups.set(hit.category, (group = { count: 0, children: new Map() }));
    group.count += 1;
    const sub = (hit.subcategory ?? '').trim();
    if (sub !== '') group.children.set(sub, (group.children.get(sub) ?? 0) + 1);
  }
  const nodes: CategoryNode[] = [];
  for (const [name, group] of groups) {
    const children = [...group.children].map(([child, count]) => ({ name: child, count })).sort(byCountThenName);
    nodes.push({ name, count: group.count, children });
  }
  return nodes.sort(byCountThenName);
}

export function inCategory(hit: Categorised, category: string | null, subcategory: string | null): boolean {
  if (category !== null && hit.category !== category) return false;
  if (subcategory !== null && (hit.subcategory ?? '').trim() !== subcategory) return false;
  return true;
}

/** Choosing what is already the whole selection clears it; a category choice clears the subcategory. */
export function showCategory(current: CategorySelection, name: string, subcategory: string | null): CategorySelection {
  if (subcategory !== null) {
    if (current.category === name && current.subcategory === subcategory) return { category: null, subcategory: null };
    return { category: name, subcategory };
  }
  if (current.category === name && current.subcategory === null) return { category: null, subcategory: null };
  return { category: name, subcategory: null };
}

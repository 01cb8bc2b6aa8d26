// Parameter names the capture and element-authoring paths hand out: a free one, and the ones carried twice.

import { duplicateParameterNames } from '../../corpus/recordState';

/** The name itself when free; else name_2, name_3 … the first ordinal not taken (a freed one is reused). */
export function uniqueParameterName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name)) return name;
  for (let ordinal = 2; ; ordinal += 1) {
    const candidate = `${name}_${ordinal}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** The names carried more than once, each once, in the order each is first met again. */
export function duplicateNames(names: readonly string[]): string[] {
  return duplicateParameterNames(names);
}

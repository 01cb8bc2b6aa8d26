export const HOST_SRC: string;
export const HOST_LAYERS: string[][];
export function quotedIncludes(text: string): string[];
export function checkHostIncludes(src?: string): { unplaced: string[]; upward: string[]; sideways: string[] };

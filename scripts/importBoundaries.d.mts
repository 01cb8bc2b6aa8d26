export const SRC: string;
export const LAYERS: Record<string, number>;
export function importedNames(text: string): string[];
export function checkImportBoundaries(src?: string): { unplaced: string[]; layers: string[]; circles: string[] };

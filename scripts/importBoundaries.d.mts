export const SRC: string;
export const LAYERS: Record<string, number>;
export const APP_ROOT: string;
export const COMPONENT_RANKS: Record<string, number>;
export const SIDEWAYS_LEFT: [string, string][];
export const SERVICES_LEFT: string[];
export function importedNames(text: string): string[];
export function checkImportBoundaries(
  src?: string,
  allowed?: [string, string][],
  servicesLeft?: string[],
  ranks?: Record<string, number>,
): {
  unplaced: string[];
  layers: string[];
  unranked: string[];
  sideways: string[];
  unusedSideways: string[];
  servicesInApp: string[];
  unusedServicesLeft: string[];
  circles: string[];
};

export const SRC: string;
export const LAYERS: Record<string, number>;
export const APP_ROOT: string;
export const SIDEWAYS_LEFT: [string, string][];
export const SERVICES_LEFT: string[];
export function importedNames(text: string): string[];
export function checkImportBoundaries(
  src?: string,
  allowed?: [string, string][],
  servicesLeft?: string[],
): {
  unplaced: string[];
  layers: string[];
  sideways: string[];
  unusedSideways: string[];
  servicesInApp: string[];
  unusedServicesLeft: string[];
  circles: string[];
};

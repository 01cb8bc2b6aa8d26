/** Every value each library filter can take, as the host lists them. */
export interface LibraryFilterOptions {
  categories: string[];
  subcategories: string[];
  mobileStates: string[];
  parameterTypes: string[];
  validationStates?: string[];
  hooks?: string[];
  dependencies?: string[];
  origin?: string[];
}

export const FILTER_OPTION_KEYS = [
  'categories',
  'subcategories',
  'mobileStates',
  'parameterTypes',
  'validationStates',
  'hooks',
  'dependencies',
  'origin',
] as const satisfies readonly (keyof LibraryFilterOptions)[];

// One shared object for "nothing to offer"; frozen so that no holder can
// change what every other holder sees.
export const NO_FILTER_OPTIONS: LibraryFilterOptions = Object.freeze({
  categories: Object.freeze([]) as unknown as string[],
  subcategories: Object.freeze([]) as unknown as string[],
  mobileStates: Object.freeze([]) as unknown as string[],
  parameterTypes: Object.freeze([]) as unknown as string[],
  validationStates: Object.freeze([]) as unknown as string[],
  hooks: Object.freeze([]) as unknown as string[],
  dependencies: Object.freeze([]) as unknown as string[],
  origin: Object.freeze([]) as unknown as string[],
});

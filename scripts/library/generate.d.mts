export const CATALOGUE_PATH: string;
export interface LibraryFile {
  file: string;
  weight: string;
  style: 'normal' | 'italic';
  format: 'woff2';
  variable: boolean;
  source: string;
}
export interface LibraryFamily {
  family: string;
  files: LibraryFile[];
  packageName: string;
  version: string;
  licence: string;
  copyright: string;
  licenceFile: string;
}
export function familyFromPackage(modules: string, name: string): LibraryFamily;
export function libraryFamilies(modules?: string, choice?: string): LibraryFamily[];
export function catalogueText(families: LibraryFamily[]): string;
export function attributionText(families: LibraryFamily[], iconVersion: string, iconLicence: string): string;
export function libraryAttributionText(modules?: string): string;

// The element palette's drag payload: {"elementType": type} under the library media type. Only placeable
// types decode, so a snippet, a library row's payload or a foreign drag never becomes an element here.

import { ELEMENT_TYPES, type ElementType } from '../../ir/ids';
import { parseRecord } from '../../ir/own';

export type PlaceableType = Exclude<ElementType, 'snippet'>;

export interface PaletteDragPayload {
  elementType: PlaceableType;
}

export const PALETTE_ENTRIES: ReadonlyArray<{ type: PlaceableType; label: string }> = [
  { type: 'div', label: 'Free box · DIV' },
  { type: 'section', label: 'Section' },
  { type: 'nav', label: 'Navigation' },
  { type: 'header', label: 'Header' },
  { type: 'footer', label: 'Footer' },
  { type: 'main', label: 'Main content' },
  { type: 'text', label: 'Text' },
  { type: 'button', label: 'Button' },
  { type: 'image', label: 'Image' },
  { type: 'list', label: 'List' },
  { type: 'form', label: 'Form' },
  { type: 'divider', label: 'Divider' },
  { type: 'icon', label: 'Icon' },
  { type: 'video', label: 'Video' },
  { type: 'link', label: 'Link' },
].filter((entry) => (ELEMENT_TYPES as readonly string[]).includes(entry.type)) as ReadonlyArray<{
  type: PlaceableType;
  label: string;
}>;

export const PLACEABLE_TYPES: ReadonlySet<string> = new Set(PALETTE_ENTRIES.map((entry) => entry.type));

export function encodePalettePayload(type: PlaceableType): string {
  return JSON.stringify({ elementType: type });
}

export function decodePalettePayload(text: string | null | undefined): PaletteDragPayload | null {
  const type = parseRecord(text)?.elementType;
  return typeof type === 'string' && PLACEABLE_TYPES.has(type) ? { elementType: type as PlaceableType } : null;
}

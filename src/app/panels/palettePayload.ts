// Lives in services/panels/palettePayload.ts; this door stays only until the canvas imports it there.
export { decodePalettePayload, type PlaceableType } from '../../services/panels/palettePayload';

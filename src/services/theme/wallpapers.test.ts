import { describe, expect, it } from 'vitest';
// @ts-expect-error -- a plain script without type declarations
import { measureAll, meanLuminance } from '../../../scripts/wallpapers/measure.mjs';
import { WALLPAPER_LUMINANCE } from './wallpapers';

describe('the wallpaper luminance table', () => {
  it('measures pixels composited over black', () => {
    const white = Buffer.from([255, 255, 255, 255]);
    const halfWhite = Buffer.from([255, 255, 255, 0, 255, 255, 255, 255]);
    const transparent = Buffer.from([255, 255, 255, 0]);
    expect(meanLuminance(white)).toBe(1);
    expect(meanLuminance(halfWhite)).toBe(0.5);
    expect(meanLuminance(transparent)).toBe(0);
  });

  // The images are decoded by ImageMagick (installed by the set-up script): a replaced wallpaper that was not
  // measured again fails here.
  it('equals the measurement of the shipping images', () => {
    expect(measureAll()).toEqual(WALLPAPER_LUMINANCE);
  });
});

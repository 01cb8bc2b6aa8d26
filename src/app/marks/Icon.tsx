import geometries from 'virtual:mx-icons';
import type { IconGeometry, IconName } from '../../services/marks/iconNames';

export { type IconName } from '../../services/marks/iconNames';

/** The map from icon name to its shape, read from the icon package at build time. */
export const iconPaths = geometries as Readonly<Record<IconName, IconGeometry>>;

type IconProps =
  | { name: IconName; size?: number; decorative: true }
  | { name: IconName; size?: number; decorative: false; label: string };

/** One icon; decorative beside a label, or labelled where it stands alone. */
export function Icon(props: IconProps) {
  const size = props.size ?? 16;
  const shape = iconPaths[props.name];
  const paint =
    shape.fillMode === 'stroke'
      ? {
          fill: 'none',
          stroke: 'currentColor',
          strokeWidth: 2,
          strokeLinecap: 'round' as const,
          strokeLinejoin: 'round' as const,
        }
      : { fill: 'currentColor', stroke: 'none' };
  const naming = props.decorative ? { 'aria-hidden': true } : { role: 'img', 'aria-label': props.label };
  return (
    <svg
      className="ui-icon"
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={shape.viewBox}
      focusable="false"
      {...paint}
      {...naming}
      dangerouslySetInnerHTML={{ __html: shape.elements }}
    />
  );
}
